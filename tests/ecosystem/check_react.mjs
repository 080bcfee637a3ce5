// Runs every .tsx component of a folder the way an application would: the
// pinned TypeScript compiler turns it into a module (<file>.mjs, beside it),
// `react-dom/server` renders it to static markup (written as <file>.html),
// and `react-dom/client` mounts it under strict mode in a happy-dom window
// with `fetch` stubbed, clicks every control it rendered once (the last first) and types into
// the first field (the mounted markup is written as <file>.mounted.html).
// Every load gets one row that fits each row type the file declares, every
// mutation that row with a new id, so nothing leaves the machine. A throw, an error reported to the window, an
// unhandled rejection and anything React reports on the console (a missing
// key, an invalid nesting, a controlled field without a handler) are
// problems. The folder must lie inside the repository, so that `react`
// resolves to its node_modules.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { format } from 'node:util';

import { Window } from 'happy-dom';

import { describe, filesOf, folderArgument, installWindow, report } from './common.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(join(root, 'package.json'));
const ts = require('typescript');
const React = require('react');
const { renderToString } = require('react-dom/server');
const { createRoot } = require('react-dom/client');

const CONTROLS = 'button, a[href], input, select, textarea, [role="button"], [role="tab"]';
// One row that fits every row type the file declares ("type T = { … };"),
// so that each list renders its row templates and their controls.
function sampleRow(source) {
  const row = { id: '1' };
  for (const [, fields] of source.matchAll(/^type \S+ = \{ (.*) \};$/gm)) {
    for (const field of fields.split('; ')) {
      const colon = field.lastIndexOf(': ');
      const name = field.slice(0, colon).replace(/^"(.*)"$/, '$1');
      const type = field.slice(colon + 2);
      if (!(name in row)) row[name] = type === 'number' ? 1 : type === 'boolean' ? false : `${name} 1`;
    }
  }
  return row;
}

function transpile(file) {
  const output = ts.transpileModule(readFileSync(file, 'utf8'), {
    fileName: file,
    reportDiagnostics: true,
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, jsx: ts.JsxEmit.ReactJSX },
  });
  const errors = (output.diagnostics ?? []).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  const module = `${file}.mjs`;
  writeFileSync(module, output.outputText);
  return { module, errors };
}

const pause = (ms) => React.act(async () => { await new Promise((r) => setTimeout(r, ms)); });

async function check(file, list) {
  const { module, errors } = transpile(file);
  const row = sampleRow(readFileSync(file, 'utf8'));
  list.push(...errors.map((e) => `transpile: ${e}`));
  const logged = [];
  const saved = { error: console.error, warn: console.warn };
  console.error = (...args) => logged.push(format(...args).split('\n')[0]);
  console.warn = console.error;
  const rejected = (reason) => list.push(`unhandled rejection: ${describe(reason)}`);
  process.on('unhandledRejection', rejected);
  const window = new Window({ url: 'http://localhost/' });
  const requests = [];
  window.fetch = async (input, init = {}) => {
    const method = init.method ?? 'GET';
    requests.push(`${method} ${input}`);
    // A created row comes back with an id of its own.
    const body = JSON.stringify(method === 'GET' ? [row] : { ...row, id: `${requests.length + 1}` });
    return new window.Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } });
  };
  window.addEventListener('error', (event) => list.push(`window error: ${describe(event.error ?? event.message)}`));
  let restore = () => {};
  let mounted = '';
  try {
    const { default: Component } = await import(pathToFileURL(module).href);
    if (typeof Component !== 'function') throw new Error('the module has no default-exported component');
    writeFileSync(`${file}.html`, renderToString(React.createElement(Component)));
    restore = installWindow(window);
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const host = window.document.createElement('div');
    window.document.body.appendChild(host);
    const reactRoot = createRoot(host);
    await React.act(async () => {
      reactRoot.render(React.createElement(React.StrictMode, null, React.createElement(Component)));
    });
    await pause(20);
    // Every control once while it is still there, the last first: a row's
    // controls before the tabs and filters above that may hide the row.
    for (const control of [...host.querySelectorAll(CONTROLS)].slice(0, 60).reverse()) {
      if (!control.isConnected) continue;
      await React.act(async () => {
        control.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
      });
      await pause(5);
    }
    const field = host.querySelector('input:not([type="checkbox"]), textarea');
    if (field) {
      await React.act(async () => {
        field.value = 'typed';
        field.dispatchEvent(new window.Event('input', { bubbles: true }));
      });
    }
    mounted = host.innerHTML;
    await React.act(async () => reactRoot.unmount());
  } catch (error) {
    list.push(`thrown: ${describe(error)}`);
  } finally {
    restore();
    delete globalThis.IS_REACT_ACT_ENVIRONMENT;
    await window.happyDOM.close();
    process.off('unhandledRejection', rejected);
    Object.assign(console, saved);
  }
  list.push(...logged.map((line) => `console: ${line}`));
  writeFileSync(`${file}.mounted.html`, mounted);
  writeFileSync(`${file}.requests.json`, JSON.stringify(requests));
}

const folder = folderArgument();
const problems = {};
for (const file of filesOf(folder, ['.tsx'])) await check(file, (problems[file] = []));
report(folder, problems);
