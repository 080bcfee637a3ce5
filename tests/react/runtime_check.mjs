// Runs the fetch and cache runtime a React component file carries against a
// stubbed `fetch`: node runtime_check.mjs <component.tsx> <typescript module dir>
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import assert from "node:assert/strict";

const [file, tsDir] = process.argv.slice(2);
const ts = createRequire(tsDir + "/")("typescript");
const source = readFileSync(file, "utf8");
const runtime = source.slice(source.indexOf("/**\n * `fetch`"), source.indexOf("export default function"));
const js = ts.transpileModule(runtime, { compilerOptions: { target: ts.ScriptTarget.ES2020 } }).outputText;

let calls = [];
let answers = [];
globalThis.fetch = async (url, init = {}) => {
  calls.push({ url, method: init.method ?? "GET", signal: init.signal });
  // An answer may be a promise, settled by the test when it chooses.
  const next = await answers.shift();
  if (next instanceof Error) throw next;
  return { ok: next.status < 300, status: next.status, json: async () => next.body };
};
const api = new Function(`${js}\nreturn { retrying, cached, invalidate, VELL_CACHE, VELL_INFLIGHT };`)();
const reset = (...replies) => {
  calls = [];
  answers = replies;
  api.VELL_CACHE.clear();
  api.VELL_INFLIGHT.clear();
};
// Waits for what a request settling in the background leaves behind; a
// loaded machine may take its time.
const until = async (done, ms = 5000) => {
  for (const start = Date.now(); !done(); await new Promise((r) => setTimeout(r, 5))) {
    if (Date.now() - start > ms) throw new Error(`timed out waiting for ${done}`);
  }
};
const abortError = () => Object.assign(new Error("aborted"), { name: "AbortError" });

// Strict mode mounts, aborts and mounts again: the second caller gets the
// rows of the one shared request, which no caller's abort ends.
reset({ status: 200, body: ["a"] });
const first = new AbortController();
const mounted = api.cached("/api/t", { signal: first.signal });
first.abort();
await assert.rejects(mounted, (err) => err.name === "AbortError");
const second = new AbortController();
assert.deepEqual(await api.cached("/api/t", { signal: second.signal }), ["a"]);
assert.equal(calls.length, 1);
assert.equal(calls[0].signal, undefined);

// Two callers while the request is in flight share it.
reset({ status: 200, body: [1] });
const [x, y] = await Promise.all([api.cached("/api/s"), api.cached("/api/s")]);
assert.deepEqual([x, y, calls.length], [[1], [1], 1]);

// A fresh entry is served without a request; invalidation drops by prefix.
assert.deepEqual(await api.cached("/api/s"), [1]);
assert.equal(calls.length, 1);
api.VELL_CACHE.set("GET /api/todos/3", { at: Date.now(), data: 3 });
api.VELL_CACHE.set("GET /api/users", { at: Date.now(), data: 4 });
api.VELL_CACHE.set("GET /api/todos", { at: Date.now(), data: 5 });
api.invalidate("/api/todos");
assert.deepEqual([...api.VELL_CACHE.keys()].sort(), ["GET /api/s", "GET /api/users"]);

// A reload after a mutation never joins the request sent before it, and that
// older request, settling last, neither writes the cache nor drops the newer
// request's bookkeeping; settling first, it writes nothing either.
const later = () => {
  let settle;
  const answer = new Promise((r) => { settle = r; });
  return [answer, settle];
};
for (const olderFirst of [false, true]) {
  const [older, settleOlder] = later();
  const [newer, settleNewer] = later();
  reset(older, newer);
  const before = api.cached("/api/todos?page=1");
  api.invalidate("/api/todos");
  assert.equal(api.VELL_INFLIGHT.size, 0);
  const after = api.cached("/api/todos?page=1");
  assert.equal(calls.length, 2);
  if (olderFirst) {
    settleOlder({ status: 200, body: "old" });
    assert.equal(await before, "old");
    assert.equal(api.VELL_CACHE.size, 0);
    assert.equal(api.VELL_INFLIGHT.size, 1);
    settleNewer({ status: 200, body: "new" });
  } else {
    settleNewer({ status: 200, body: "new" });
    assert.equal(await after, "new");
    settleOlder({ status: 200, body: "old" });
    assert.equal(await before, "old");
  }
  assert.equal(await after, "new");
  assert.equal(api.VELL_CACHE.get("GET /api/todos?page=1").data, "new");
  assert.equal(api.VELL_INFLIGHT.size, 0);
}

// A stale entry is returned at once and refreshed behind it.
reset({ status: 200, body: "new" });
api.VELL_CACHE.set("GET /api/old", { at: Date.now() - 31_000, data: "old" });
assert.equal(await api.cached("/api/old"), "old");
await until(() => api.VELL_INFLIGHT.size === 0);
assert.equal(calls.length, 1);
assert.equal(api.VELL_CACHE.get("GET /api/old").data, "new");

// Retries: a GET answered 503 three times gives the third after 300 + 600 ms;
// a 404 is final; a POST is tried once; an abort is not retried.
reset({ status: 503 }, { status: 503 }, { status: 503 });
const started = Date.now();
assert.equal((await api.retrying("/api/r")).status, 503);
assert.equal(calls.length, 3);
assert.ok(Date.now() - started >= 850);
reset({ status: 404 });
assert.equal((await api.retrying("/api/r")).status, 404);
assert.equal(calls.length, 1);
reset(new TypeError("network"), { status: 200 });
await assert.rejects(api.retrying("/api/r", { method: "POST" }), TypeError);
assert.equal(calls.length, 1);
reset(abortError(), { status: 200 });
await assert.rejects(api.retrying("/api/r"), (err) => err.name === "AbortError");
assert.equal(calls.length, 1);

// Offline with a cached copy: the last known data instead of the error.
reset({ status: 200, body: "kept" });
assert.equal(await api.cached("/api/k"), "kept");
api.VELL_INFLIGHT.clear();
answers = [new TypeError("offline"), new TypeError("offline"), new TypeError("offline")];
api.VELL_CACHE.get("GET /api/k").at = 0;
assert.equal(await api.cached("/api/k"), "kept");
// The refresh behind it fails after its retries and keeps the entry.
await until(() => api.VELL_INFLIGHT.size === 0);
assert.equal(api.VELL_CACHE.get("GET /api/k").data, "kept");
assert.equal(api.VELL_INFLIGHT.size, 0);
console.log("runtime ok");
