// A .svelte file's client build, loaded into this Node process so that a
// happy-dom window can mount it. Node resolves `svelte` and some of its
// subpaths to their server files unless asked for the browser condition,
// and the server render of the same check needs those; so the client
// build's `svelte` imports are pointed at the files the browser condition
// picks, and `mount` comes from the client entry the same way.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { compile } from 'svelte/compiler';

const require = createRequire(import.meta.url);
const SVELTE = dirname(require.resolve('svelte/package.json'));
const EXPORTS = JSON.parse(readFileSync(join(SVELTE, 'package.json'), 'utf8')).exports;

// The file URL a browser bundler takes for `svelte` or `svelte/<subpath>`.
function browserFile(specifier) {
  let entry = EXPORTS[specifier === 'svelte' ? '.' : `.${specifier.slice('svelte'.length)}`];
  while (entry && typeof entry === 'object') entry = entry.browser ?? entry.default;
  if (typeof entry !== 'string') throw new Error(`svelte does not export ${specifier}`);
  return pathToFileURL(join(SVELTE, entry)).href;
}

// mount, unmount, flushSync and the rest of the client entry.
export async function svelteClient() {
  return import(browserFile('svelte'));
}

// Compiles `source` for the client, writes the module beside `file` and
// imports it; gives the component. `code` is the compiled text, when the
// caller compiled it already.
export async function loadComponent(file, source, code) {
  const js = code ?? compile(source, { filename: file, generate: 'client' }).js.code;
  const module = `${file}.client.mjs`;
  const rewritten = js.replace(/(from |import )(["'])(svelte(?:\/[^"']*)?)\2/g,
    (_, keyword, quote, specifier) => `${keyword}${JSON.stringify(browserFile(specifier))}`);
  writeFileSync(module, rewritten);
  const { default: component } = await import(pathToFileURL(module).href);
  return component;
}

// Lets fetch stubs answer and effects run, then flushes what they changed.
export async function settle(window, svelte) {
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
    await window.happyDOM.waitUntilComplete();
    svelte.flushSync();
  }
}
