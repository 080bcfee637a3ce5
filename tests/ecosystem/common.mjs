// What the checks share: the files of a folder and one JSON report on
// stdout, {"<file relative to the folder>": ["problem", ...]}. A file with
// an empty list passed; the exit status is 1 when any file has a problem.
import { readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

export function filesOf(folder, extensions) {
  const found = [];
  const pending = [folder];
  while (pending.length > 0) {
    const dir = pending.pop();
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) pending.push(path);
      else if (extensions.some((ext) => name.endsWith(ext))) found.push(path);
    }
  }
  return found.sort();
}

export function folderArgument() {
  const folder = process.argv[2];
  if (!folder) {
    console.error(`usage: node ${process.argv[1]} <folder>`);
    process.exit(2);
  }
  return folder;
}

export function report(folder, problems) {
  const out = {};
  for (const [path, list] of Object.entries(problems)) out[relative(folder, path)] = list;
  process.stdout.write(JSON.stringify(out) + '\n');
  process.exitCode = Object.values(out).some((list) => list.length > 0) ? 1 : 0;
}

export function describe(error) {
  if (error && typeof error === 'object' && 'message' in error) {
    return `${error.name || 'Error'}: ${error.message}`;
  }
  return String(error);
}

// Names Node has itself, which a module must still see from the window.
const REPLACED = [
  'window', 'document', 'navigator', 'location', 'history', 'customElements', 'localStorage',
  'sessionStorage', 'Event', 'EventTarget', 'CustomEvent', 'MessageEvent', 'fetch', 'Headers',
  'Request', 'Response', 'FormData', 'AbortController', 'AbortSignal', 'DOMException',
  'requestAnimationFrame', 'cancelAnimationFrame', 'getComputedStyle', 'matchMedia',
];

/**
 * Makes the window's DOM the globals a module sees (Node's own names among
 * them replaced); returns what puts Node's back.
 */
export function installWindow(window) {
  const saved = new Map();
  const names = new Set(REPLACED);
  for (const name of Object.getOwnPropertyNames(window)) {
    if (!(name in globalThis)) names.add(name);
  }
  for (const name of names) {
    saved.set(name, Object.getOwnPropertyDescriptor(globalThis, name));
    let value = window[name];
    if (typeof value === 'function' && !/^[A-Z]/.test(name)) value = value.bind(window);
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  }
  return () => {
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(globalThis, name, descriptor);
      else delete globalThis[name];
    }
  };
}
