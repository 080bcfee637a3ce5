// Loads every .js and .mjs module of a folder into its own happy-dom window
// (the window's DOM classes stand in for the browser's globals), then for
// each custom element the module defines: creates it, connects it to the
// document, lets it render, and dispatches a click on the first control it
// rendered (an input also gets an input event). A module that defines no
// element (it may instead export the element class, which is then defined
// under a test name), a throw, an error reported to the window, an
// unhandled rejection, an error on the window's console and an empty render
// are problems. Every request gets an empty JSON list, so that nothing
// leaves the machine; the rendered markup of each file is written beside it
// as <file>.html.
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

import { Window } from 'happy-dom';

import { describe, filesOf, folderArgument, installWindow, report } from './common.mjs';

function stubFetch(window, requests) {
  window.fetch = async (input, init) => {
    requests.push(`${init?.method || 'GET'} ${typeof input === 'string' ? input : input.url}`);
    return new window.Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } });
  };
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
      const control = root.querySelector(CONTROLS) ?? element;
      control.dispatchEvent(new window.MouseEvent('click', { bubbles: true, composed: true, cancelable: true }));
      if (control.localName === 'input' || control.localName === 'textarea') {
        control.dispatchEvent(new window.Event('input', { bubbles: true, composed: true }));
      }
      await window.happyDOM.waitUntilComplete();
      rendered.push(root.innerHTML);
    }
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
