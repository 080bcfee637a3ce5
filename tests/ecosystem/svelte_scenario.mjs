// Mounts one compiled Svelte component (the task page of
// tests/python/test_ecosystem.py) in happy-dom with `fetch` stubbed, and
// walks it through a load, an action, an optimistic add that the server's
// row replaces, and an optimistic delete that the server refuses and that
// is rolled back: node svelte_scenario.mjs <Tasks.svelte>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Window } from 'happy-dom';

import { installWindow } from './common.mjs';
import { loadComponent, settle, svelteClient } from './svelte_client.mjs';

const [file] = process.argv.slice(2);
const window = new Window({ url: 'http://localhost/' });

const HOSTILE = '<img src=x onerror="globalThis.ran=1">';
let rows = [
  { id: '1', title: HOSTILE, done: false },
  { id: '2', title: 'Eggs', done: true },
];
const requests = [];
// Answers wait here until the walk lets them through.
const held = [];
window.fetch = async (url, init = {}) => {
  const method = init.method ?? 'GET';
  const body = init.body ? JSON.parse(init.body) : undefined;
  requests.push({ method, url: String(url), body });
  const json = (status, value) =>
    new window.Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
  if (method === 'GET') return json(200, rows);
  return new Promise((resolve) => held.push({ method, resolve: (status, value) => resolve(json(status, value)) }));
};

const restore = installWindow(window);
const svelte = await svelteClient();
const component = await loadComponent(file, readFileSync(file, 'utf8'));
const target = window.document.createElement('main');
window.document.body.appendChild(target);
const app = svelte.mount(component, { target });
await settle(window, svelte);

const titles = () => [...target.querySelectorAll('li span')].map((span) => span.textContent);
const count = () => target.textContent.match(/Rows \d+/)?.[0];
const buttons = (text) => [...target.querySelectorAll('button')].filter((b) => b.textContent === text);

// The load: rows rendered as text, a server's markup never parsed.
assert.deepEqual(requests.map((r) => `${r.method} ${r.url}`), ['GET /api/tasks']);
assert.deepEqual(titles(), [HOSTILE, 'Eggs']);
assert.equal(target.querySelector('img'), null);
assert.equal(globalThis.ran, undefined);
assert.equal(count(), 'Rows 2');

// An action changes state and the markup follows.
buttons('More')[0].click();
svelte.flushSync();
assert.match(target.textContent, /Clicked 1/);

// An optimistic add: the row shows at once, then the server's row takes its
// place (its own id, so a later save or drop reaches it).
const input = target.querySelector('input[type="text"]');
input.value = 'Milk';
input.dispatchEvent(new window.Event('input', { bubbles: true }));
target.querySelector('form').dispatchEvent(new window.Event('submit', { bubbles: true, cancelable: true }));
svelte.flushSync();
assert.deepEqual(titles(), [HOSTILE, 'Eggs', 'Milk']);
assert.equal(input.value, '');
const add = requests.at(-1);
assert.deepEqual([add.method, add.url, add.body], ['POST', '/api/tasks', { title: 'Milk' }]);
held.shift().resolve(201, { id: '3', title: 'Milk (saved)', done: false });
await settle(window, svelte);
assert.deepEqual(titles(), [HOSTILE, 'Eggs', 'Milk (saved)']);

// An optimistic delete refused by the server: gone at once, back after the
// refusal, and the error is shown.
buttons('Drop')[1].click();
svelte.flushSync();
assert.equal(count(), 'Rows 2');
const drop = requests.at(-1);
assert.deepEqual([drop.method, drop.url], ['DELETE', '/api/tasks/2']);
held.shift().resolve(409, {});
await settle(window, svelte);
assert.equal(count(), 'Rows 3');
assert.match(target.querySelector('[role="alert"]').textContent, /Request failed: 409/);

svelte.unmount(app);
restore();
await window.happyDOM.close();
console.log('mount ok');
