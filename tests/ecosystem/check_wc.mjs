// Loads every .js and .mjs module of a folder into its own happy-dom window
// (the window's DOM classes stand in for the browser's globals), then for
// each custom element the module defines: creates it, connects it to the
// document, lets it render, and dispatches a click on the first control it
// rendered (an input also gets an input event). A module that defines no
// element (it may instead export the element class, which is then defined
// under a test name), a throw, an error reported to the window, an
// unhandled rejection, an error on the window's console and an empty render
// are problems. Nothing leaves the machine: a GET answers two rows whose
// every field but `id` holds markup and script, which must stay text; the
// first action inside a row is clicked too, and a request it sends for a
// row it could not find (a URL holding "undefined") is a problem. The
// rendered markup of each file is written beside it as <file>.html.
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

import { Window } from 'happy-dom';

import { describe, filesOf, folderArgument, installWindow, report } from './common.mjs';

// What a hostile server puts in every field of its rows.
const HOSTILE = '<img src=x onerror="globalThis.vellRan=1"><script>globalThis.vellRan=1</script>';

function hostileRow(id) {
  return new Proxy({ id }, {
    get(target, key) {
      if (key in target || typeof key !== 'string' || key === 'then' || key === 'toJSON') return target[key];
      return HOSTILE;
    },
  });
}

function stubFetch(window, requests) {
  window.fetch = async (input, init) => {
    const method = init?.method || 'GET';
    requests.push(`${method} ${typeof input === 'string' ? input : input.url}`);
    const body = method === 'GET' ? [hostileRow(1), hostileRow(2)] : {};
    return { ok: true, status: 200, json: async () => body };
  };
}

// Markup from the server's rows that became elements.
function planted(root) {
  const found = [];
  for (const el of root.querySelectorAll('img[onerror], script')) {
    if ((el.getAttribute('onerror') ?? el.textContent).includes('vellRan')) found.push(el.outerHTML);
  }
  return found;
}

const CONTROLS = 'button, a[href], input, select, textarea, [role="button"], [role="tab"], [onclick]';

async function check(file, list) {
  const window = new Window({ url: 'http://localhost/' });
  const requests = [];
  stubFetch(window, requests);
  const defined = [];
  const define = window.customElements.define.bind(window.customElements);
  window.customElements.define = (name, constructor, options) => {
    defined.push(name);
    return define(name, constructor, options);
  };
  window.addEventListener('error', (event) => list.push(`window error: ${describe(event.error ?? event.message)}`));
  const rejected = (reason) => list.push(`unhandled rejection: ${describe(reason)}`);
  process.on('unhandledRejection', rejected);
  const restore = installWindow(window);
  const rendered = [];
  try {
    const module = await import(pathToFileURL(file).href);
    if (defined.length === 0) {
      let index = 0;
      for (const value of Object.values(module)) {
        if (typeof value === 'function' && value.prototype instanceof window.HTMLElement) {
          window.customElements.define(`vell-check-${index++}`, value);
        }
      }
    }
    if (defined.length === 0) list.push('the module defines no custom element');
    for (const name of defined) {
      const element = window.document.createElement(name);
      window.document.body.appendChild(element);
      await window.happyDOM.waitUntilComplete();
      const root = element.shadowRoot ?? element;
      if (!root.innerHTML.trim()) list.push(`<${name}> renders nothing`);
      for (const markup of planted(root)) list.push(`a row's markup became an element: ${markup}`);
      const rowAction = root.querySelector('[data-g-row] [data-g-act], [data-g-row][data-g-act]');
      if (rowAction) {
        rowAction.dispatchEvent(new window.MouseEvent('click', { bubbles: true, composed: true, cancelable: true }));
        rowAction.dispatchEvent(new window.Event('change', { bubbles: true, composed: true }));
        await window.happyDOM.waitUntilComplete();
        for (const request of requests) {
          if (request.includes('undefined')) list.push(`a row action lost its row: ${request}`);
        }
        // Every answer is ok, so a repeater showing its error row means the action failed.
        for (const failed of root.querySelectorAll('ul > li[role="alert"], tbody > tr > td[role="alert"]')) {
          list.push(`a row action failed: ${failed.textContent}`);
        }
      }
      const control = root.querySelector(CONTROLS) ?? element;
      control.dispatchEvent(new window.MouseEvent('click', { bubbles: true, composed: true, cancelable: true }));
      if (control.localName === 'input' || control.localName === 'textarea') {
        control.dispatchEvent(new window.Event('input', { bubbles: true, composed: true }));
      }
      await window.happyDOM.waitUntilComplete();
      rendered.push(root.innerHTML);
    }
    if (window.vellRan || globalThis.vellRan) list.push("a row's script ran");
  } catch (error) {
    list.push(`thrown: ${describe(error)}`);
  } finally {
    // The messages without their stack lines.
    const logged = window.happyDOM.virtualConsolePrinter.readAsString(3).split('\n');
    for (const line of logged) {
      if (line.trim() && !/^\s+at /.test(line)) list.push(`console error: ${line.trim()}`);
    }
    restore();
    await window.happyDOM.close();
    process.off('unhandledRejection', rejected);
  }
  writeFileSync(`${file}.html`, rendered.join('\n'));
  writeFileSync(`${file}.requests.json`, JSON.stringify(requests));
}

const folder = folderArgument();
const problems = {};
for (const file of filesOf(folder, ['.js', '.mjs'])) {
  if (file.endsWith('.server.mjs')) continue;
  await check(file, (problems[file] = []));
}
report(folder, problems);
