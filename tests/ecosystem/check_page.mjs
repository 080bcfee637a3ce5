// Loads every .html page of a folder into happy-dom, a second HTML parser
// beside the browser's, with script evaluation off, and lists what in the
// parsed document could run script: script elements, event-handler
// attributes, script addresses, and the elements that load or steer other
// documents. The body's text of each page is written beside it as
// <file>.txt, for the tests that look at it.
import { readFileSync, writeFileSync } from 'node:fs';

import { Window } from 'happy-dom';

import { describe, filesOf, folderArgument, report } from './common.mjs';

// Only addresses a click or the page itself follows can run code: an image
// does not run a javascript: source, and the elements whose `src` would
// are listed on their own.
const ADDRESSES = ['href', 'action', 'formaction', 'data', 'xlink:href', 'srcdoc'];
const EMBEDDING = ['iframe', 'frame', 'object', 'embed', 'base', 'applet', 'portal'];

function findings(document) {
  const found = [];
  for (const element of document.querySelectorAll('*')) {
    const tag = element.localName;
    if (tag === 'script') found.push(`script element: ${element.outerHTML.slice(0, 200)}`);
    if (EMBEDDING.includes(tag)) found.push(`element: ${tag}`);
    if (tag === 'meta' && element.hasAttribute('http-equiv')) {
      found.push(`meta http-equiv: ${element.getAttribute('http-equiv')}`);
    }
    for (const attribute of element.attributes) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on')) found.push(`handler attribute: ${tag} ${name}`);
      if (!ADDRESSES.includes(name)) continue;
      // A browser drops controls and spaces around an address and tabs and
      // line breaks inside it before reading the scheme.
      const value = attribute.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
      if (/^(javascript|vbscript):/.test(value) || /^data:text\/html/.test(value) || name === 'srcdoc') {
        found.push(`script address: ${tag} ${name}`);
      }
    }
  }
  return found;
}

const folder = folderArgument();
const problems = {};
for (const file of filesOf(folder, ['.html'])) {
  const list = (problems[file] = []);
  const window = new Window({ url: 'http://localhost/' });
  try {
    window.document.write(readFileSync(file, 'utf8'));
    await window.happyDOM.waitUntilComplete();
    list.push(...findings(window.document));
    writeFileSync(`${file}.txt`, window.document.body?.textContent ?? '');
  } catch (error) {
    list.push(`thrown: ${describe(error)}`);
  } finally {
    await window.happyDOM.close();
  }
}
report(folder, problems);
