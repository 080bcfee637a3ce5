// Compiles every .svelte file of a folder with the pinned Svelte 5 compiler,
// for the client and for the server, then renders the server build with
// `svelte/server`. A compile error or warning, a throw while rendering and
// an empty render are problems. The rendered body of each file is written
// beside it as <file>.html, for the tests that look at it. The folder must
// lie inside the repository, so that the server build's `svelte` imports
// resolve to its node_modules.
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

import { compile } from 'svelte/compiler';
import { render } from 'svelte/server';

import { describe, filesOf, folderArgument, report } from './common.mjs';

const folder = folderArgument();
const problems = {};
for (const file of filesOf(folder, ['.svelte'])) {
  const list = (problems[file] = []);
  const source = readFileSync(file, 'utf8');
  let server;
  try {
    for (const generate of ['client', 'server']) {
      const output = compile(source, { filename: file, generate });
      for (const warning of output.warnings) {
        list.push(`${generate} warning ${warning.code} at ${warning.start?.line}:${warning.start?.column}: ${warning.message}`);
      }
      if (generate === 'server') server = output.js.code;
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
  }
}
report(folder, problems);
