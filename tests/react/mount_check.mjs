// Mounts a compiled React component in happy-dom under strict mode, with
// `fetch` stubbed, and walks it through a load, a filter, a failed and then a
// good mutation: node mount_check.mjs <Todos.tsx> <node_modules dir>
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const [file, modules] = process.argv.slice(2);
const require = createRequire(modules + "/");
const ts = require("typescript");
const url = (name) => pathToFileURL(require.resolve(name)).href;
let js = ts.transpileModule(readFileSync(file, "utf8"), {
  compilerOptions: { target: ts.ScriptTarget.ES2020, module: ts.ModuleKind.ESNext, jsx: ts.JsxEmit.ReactJSX },
}).outputText;
js = js.replaceAll('"react/jsx-runtime"', JSON.stringify(url("react/jsx-runtime"))).replaceAll('"react"', JSON.stringify(url("react")));
const compiled = file.replace(/\.tsx$/, ".mjs");
writeFileSync(compiled, js);

const { Window } = require("happy-dom");
const window = new Window({ url: "http://localhost/" });
for (const key of ["document", "navigator", "HTMLElement", "Node", "Event", "MouseEvent", "SubmitEvent"])
  globalThis[key] = window[key];
globalThis.window = window;
globalThis.IS_REACT_ACT_ENVIRONMENT = true;
console.error = () => {};

let rows = [{ id: "1", title: "Milk", done: false }, { id: "2", title: "Eggs", done: true }];
let fail = false;
let failLoads = false;
const requests = [];
globalThis.fetch = async (target, init = {}) => {
  const method = init.method ?? "GET";
  requests.push(`${method} ${target}`);
  // As a browser does, a request whose signal aborts before the answer fails.
  await new Promise((r) => setTimeout(r, 5));
  if (init.signal?.aborted) throw Object.assign(new Error("aborted"), { name: "AbortError" });
  if (method === "GET" && failLoads) return { ok: false, status: 503, json: async () => ({}) };
  if (method === "GET") return { ok: true, status: 200, json: async () => rows };
  if (fail) return { ok: false, status: 500, json: async () => ({}) };
  return { ok: true, status: 200, json: async () => ({ id: "3", title: "Bread", done: false }) };
};

const React = require("react");
const { act } = React;
const { createRoot } = require("react-dom/client");
const { renderToString } = require("react-dom/server");
const { default: Todos } = await import(pathToFileURL(compiled).href);
const wait = (ms) => act(async () => { await new Promise((r) => setTimeout(r, ms)); });
// Lets the component run until `done` holds; a loaded machine may be slow.
const waitFor = async (done, ms = 10000) => {
  for (const start = Date.now(); !done(); await wait(10)) {
    if (Date.now() - start > ms) throw new Error(`timed out waiting for ${done}`);
  }
};

assert.match(renderToString(React.createElement(Todos)), /animate-pulse/);
const host = document.createElement("div");
document.body.appendChild(host);
const root = createRoot(host);
await act(async () => { root.render(React.createElement(React.StrictMode, null, React.createElement(Todos))); });
const titles = () => [...host.querySelectorAll("li span")].map((s) => s.textContent);
const button = (text) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);
await waitFor(() => titles().length > 0);
assert.deepEqual(titles(), ["Milk", "Eggs"]);
await act(async () => { button("open").click(); });
assert.deepEqual(titles(), ["Milk"]);
await act(async () => { button("all").click(); });

fail = true;
await act(async () => { host.querySelector("li button").click(); });
assert.deepEqual(titles(), ["Eggs"]);  // the optimistic update
await waitFor(() => titles().length === 2);  // DELETE is retried twice, then fails
assert.deepEqual(titles(), ["Milk", "Eggs"]);
assert.equal(host.querySelector('[role="alert"]').textContent.trim(), "Request failed: 500");

fail = false;
await act(async () => { host.querySelector("form button").click(); });
await waitFor(() => titles()[0] === "Bread");
assert.deepEqual(titles(), ["Bread", "Milk", "Eggs"]);
assert.ok(requests.includes("POST /api/todos"));
// The POST invalidated the cache: a new mount loads again, and a load that
// keeps failing shows its error beside the empty state.
root.unmount();
failLoads = true;
rows = [];
const again = createRoot(host);
await act(async () => { again.render(React.createElement(Todos)); });
assert.ok(host.querySelector(".animate-pulse"));  // loading
await waitFor(() => host.querySelector('[role="alert"]') && !host.querySelector(".animate-pulse"));  // GET is retried twice
assert.equal(host.querySelector('[role="alert"]').textContent.trim(), "Request failed: 503");
assert.ok(host.textContent.includes("Nothing yet"));
assert.equal(host.querySelector(".animate-pulse"), null);
again.unmount();
await window.happyDOM.close();
console.log("mount ok");
