// Compiles every .svelte file of a folder with the pinned Svelte 5 compiler,
// for the client and for the server, renders the server build with
// `svelte/server`, then mounts the client build in a happy-dom window whose
// `fetch` answers every request with an empty JSON list (nothing leaves the
// machine), and clicks the first control it rendered. A compile error or
// warning, a throw while rendering or mounting, an error reported to the
// window or its console, an unhandled rejection and an empty render are
// problems. The server-rendered body of each file is written beside it as
// <file>.html and the mounted markup as <file>.client.html, for the tests
// that look at them. The folder must lie inside the repository, so that the
// builds' `svelte` imports resolve to its node_modules.
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

import { Window } from 'happy-dom';
import { compile } from 'svelte/compiler';
import { render } from 'svelte/server';

import { describe, filesOf, folderArgument, installWindow, report } from './common.mjs';
import { loadComponent, settle, svelteClient } from './svelte_client.mjs';

const CONTROLS = 'button, a[href], input, select, textarea, [role="button"], [onclick]';

// One window for the folder: Svelte's client keeps the DOM prototypes of the
// first window it meets.
const window = new Window({ url: 'http://localhost/' });
window.fetch = async () =>
  new window.Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } });
// Links would navigate the window away.
window.document.addEventListener('click', (event) => event.preventDefault());
let current = null;
window.addEventListener('error', (event) => current?.push(`window error: ${describe(event.error ?? event.message)}`));
process.on('unhandledRejection', (reason) => current?.push(`unhandled rejection: ${describe(reason)}`));
// A throw in a microtask (Svelte flushes its updates in them) would end the
// process; it is the current file's problem.
process.on('uncaughtException', (error) => {
  if (!current) throw error;
  current.push(`uncaught: ${describe(error)}`);
});

async function mounted(file, source, code, list) {
  const restore = installWindow(window);
  current = list;
  const target = window.document.createElement('div');
  window.document.body.appendChild(target);
  let app = null;
  let svelte = null;
  try {
    svelte = await svelteClient();
    const component = await loadComponent(file, source, code);
    app = svelte.mount(component, { target });
    await settle(window, svelte);
    if (!target.innerHTML.trim()) list.push('the mount renders nothing');
    const control = target.querySelector(CONTROLS);
    if (control) {
      control.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
      await settle(window, svelte);
    }
    writeFileSync(`${file}.client.html`, target.innerHTML);
  } catch (error) {
    list.push(`mount error: ${describe(error)}`);
  } finally {
    try {
      if (app) svelte.unmount(app);
    } catch (error) {
      list.push(`unmount error: ${describe(error)}`);
    }
    target.remove();
    await settle(window, svelte ?? { flushSync() {} });
    const logged = window.happyDOM.virtualConsolePrinter.readAsString(3).split('\n');
    for (const line of logged) {
      if (line.trim() && !/^\s+at /.test(line)) list.push(`console error: ${line.trim()}`);
    }
    current = null;
    restore();
  }
}

const folder = folderArgument();
const problems = {};
for (const file of filesOf(folder, ['.svelte'])) {
  const list = (problems[file] = []);
  const source = readFileSync(file, 'utf8');
  let server;
  let client;
  try {
    for (const generate of ['client', 'server']) {
      const output = compile(source, { filename: file, generate });
      for (const warning of output.warnings) {
        list.push(`${generate} warning ${warning.code} at ${warning.start?.line}:${warning.start?.column}: ${warning.message}`);
      }
      if (generate === 'server') server = output.js.code;
      else client = output.js.code;
    }
  } catch (error) {
    list.push(`compile error ${error.code || ''} at ${error.start?.line}:${error.start?.column}: ${describe(error)}`);
    continue;
  }
  const module = `${file}.server.mjs`;
  writeFileSync(module, server);
  try {
    const { default: component } = await import(pathToFileURL(module).href);
    const { body } = render(component, { props: {} });
    if (!body.trim()) list.push('the server render is empty');
    writeFileSync(`${file}.html`, body);
  } catch (error) {
    list.push(`render error: ${describe(error)}`);
    continue;
  }
  await mounted(file, source, client, list);
}
await window.happyDOM.close();
report(folder, problems);
