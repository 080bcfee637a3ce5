// The JavaScript fetch and cache runtime run under Node with `fetch` and the
// timer stubbed: node runtime_check.mjs <retrying.js> <cache.js>
import { readFileSync } from "node:fs";
import assert from "node:assert/strict";

const [retryingFile, cacheFile] = process.argv.slice(2);
const source = readFileSync(retryingFile, "utf8") + "\n" + readFileSync(cacheFile, "utf8");
const runtime = new Function("fetch", "setTimeout", source + "\nreturn { retrying, cached, invalidate, VELL_CACHE, VELL_INFLIGHT };");

const waits = [];
const instant = (resolve, ms) => { waits.push(ms); resolve(); };
function answer(status, body) {
  return { ok: status >= 200 && status < 300, status, json: async () => body };
}

// Retries: an idempotent request three times with waits of 300 and 600, any other once.
{
  let calls = 0;
  const rt = runtime(async () => { calls++; return answer(503, null); }, instant);
  const res = await rt.retrying("/a");
  assert.equal(res.status, 503);
  assert.equal(calls, 3);
  assert.deepEqual(waits, [300, 600]);
  calls = 0;
  const post = runtime(async () => { calls++; throw new TypeError("offline"); }, instant);
  await assert.rejects(post.retrying("/a", { method: "POST" }));
  assert.equal(calls, 1);
}

// Sharing and invalidation by prefix.
{
  let calls = 0;
  const rt = runtime(async (url) => { calls++; return answer(200, [url]); }, instant);
  const [a, b] = await Promise.all([rt.cached("/api/todos"), rt.cached("/api/todos")]);
  assert.deepEqual(a, b);
  assert.equal(calls, 1);
  await rt.cached("/api/todos?done=1");
  await rt.cached("/api/tags");
  rt.invalidate("/api/todos");
  assert.deepEqual([...rt.VELL_CACHE.keys()], ["GET /api/tags"]);
}

// A reload after a mutation is fresh: a request in flight at invalidation is
// not joined, and when it settles it neither writes the cache nor removes
// the newer request.
{
  let version = 0;
  const pending = [];
  const rt = runtime((url) => new Promise((resolve) => pending.push(() => resolve(answer(200, url + "#" + version)))), instant);
  const old = rt.cached("/api/todos");
  await Promise.resolve();
  rt.invalidate("/api/todos");
  version = 1;
  const fresh = rt.cached("/api/todos");
  await Promise.resolve();
  assert.equal(pending.length, 2, "the reload made its own request");
  version = 0;
  pending[0]();
  await old;
  assert.equal(rt.VELL_CACHE.has("GET /api/todos"), false, "the old answer is not cached");
  assert.equal(rt.VELL_INFLIGHT.has("GET /api/todos"), true, "the newer request stays in flight");
  version = 1;
  pending[1]();
  assert.equal(await fresh, "/api/todos#1");
  assert.equal(rt.VELL_CACHE.get("GET /api/todos").data, "/api/todos#1");
}

console.log("runtime ok");
