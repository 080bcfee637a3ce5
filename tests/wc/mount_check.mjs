// Mounts a compiled custom element in happy-dom with `fetch` stubbed and walks
// it through a load, a filter and row actions on two lists:
// node mount_check.mjs <Todos.js> <node_modules dir>
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const [file, modules] = process.argv.slice(2);
const require = createRequire(modules + "/");
const { Window } = require("happy-dom");
const window = new Window({ url: "http://localhost/" });
for (const key of ["document", "customElements", "HTMLElement", "Node", "Event", "MouseEvent"])
  globalThis[key] = window[key];
globalThis.window = window;

const HOSTILE = '<img src=x onerror="globalThis.ran=1">';
const todos = [
  { id: "1", title: HOSTILE, done: false },
  { id: "2", title: "Eggs", done: true },
];
const tags = [{ name: "home" }, { name: "work" }];
const requests = [];
globalThis.fetch = async (target, init = {}) => {
  const method = init.method ?? "GET";
  requests.push(`${method} ${target}`);
  await new Promise((r) => setTimeout(r, 2));
  const body = target === "/api/todos" ? todos : target === "/api/tags" ? tags : {};
  return { ok: true, status: 200, json: async () => structuredClone(body) };
};

await import(pathToFileURL(file).href);
const element = document.createElement("vell-todos");
assert.match(element.innerHTML, /^$/);
document.body.appendChild(element);
const settle = () => new Promise((r) => setTimeout(r, 30));
await settle();

const lists = element.querySelectorAll("ul");
const texts = (list) => [...list.querySelectorAll("li span")].map((s) => s.textContent);
const button = (root, text) => [...root.querySelectorAll("button")].filter((b) => b.textContent === text);

// Rows are loaded and rendered; a server's markup in a field stays text.
assert.deepEqual(texts(lists[0]), [HOSTILE, "Eggs"]);
assert.equal(element.querySelector("img"), null);
assert.equal(globalThis.ran, undefined);
assert.deepEqual(texts(lists[1]), ["home", "work"]);

// A state change rewrites the rows and the tabs' pressed state.
button(element, "done")[0].click();
assert.deepEqual(texts(lists[0]), ["Eggs"]);
assert.equal(button(element, "done")[0].getAttribute("aria-pressed"), "true");
assert.equal(button(element, "all")[0].getAttribute("aria-pressed"), "false");

// A row action gets the row it stands in: the first row shown is the second todo.
button(lists[0], "Remove")[0].click();
await settle();
assert.ok(requests.includes("DELETE /api/todos/2"), requests.join(", "));
assert.ok(!requests.includes("DELETE /api/todos/1"), requests.join(", "));

// Index keys of another list never reach this one's rows.
button(lists[1], "Drop")[1].click();
await settle();
assert.ok(requests.includes("DELETE /api/tags/work"), requests.join(", "));

// Typing is kept as typed; an action that changes the state shows in the field.
const field = element.querySelector('input[data-g-field="q"]');
field.value = "milk";
field.dispatchEvent(new window.Event("input", { bubbles: true }));
assert.equal(field.value, "milk");
button(element, "Clear")[0].click();
assert.equal(field.value, "");

await window.happyDOM.close();
console.log("mount ok");
