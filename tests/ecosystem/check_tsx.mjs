// Type-checks every .ts and .tsx file of a folder as one strict project
// against the pinned React types: `tsc --strict --noEmit` with the
// automatic JSX runtime. The folder must lie inside the repository, so
// that `react` resolves to its node_modules.
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, isAbsolute, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { filesOf, folderArgument, report } from './common.mjs';

const folder = resolve(folderArgument());
const files = filesOf(folder, ['.ts', '.tsx']);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const config = join(folder, 'tsconfig.json');
writeFileSync(config, JSON.stringify({
  compilerOptions: {
    strict: true,
    noEmit: true,
    jsx: 'react-jsx',
    target: 'es2022',
    module: 'esnext',
    moduleResolution: 'bundler',
    lib: ['es2022', 'dom', 'dom.iterable'],
    types: [],
    skipLibCheck: true,
    noUnusedLocals: false,
  },
  files,
}, null, 2));

const run = spawnSync(join(root, 'node_modules', '.bin', 'tsc'), ['-p', config, '--pretty', 'false'], {
  cwd: folder,
  encoding: 'utf8',
});
if (run.error || run.status === null) {
  console.error(`tsc did not run: ${run.error || run.stderr}`);
  process.exit(3);
}
const problems = Object.fromEntries(files.map((file) => [file, []]));
// "path(line,col): error TSxxxx: message", continued on indented lines; a
// message tied to no file goes to every file, so that it is never lost.
let last = null;
for (const line of `${run.stdout}\n${run.stderr}`.split('\n')) {
  if (!line.trim()) continue;
  const match = /^(.+?)\((\d+),(\d+)\): (.*)$/.exec(line);
  if (match) {
    const file = isAbsolute(match[1]) ? match[1] : resolve(folder, match[1]);
    last = (problems[file] ??= []);
    last.push(`${match[2]}:${match[3]}: ${match[4]}`);
  } else if (last !== null && /^\s/.test(line)) {
    last[last.length - 1] += `\n${line}`;
  } else {
    for (const file of files) problems[file].push(line);
    last = null;
  }
}
if (run.status !== 0 && Object.values(problems).every((list) => list.length === 0)) {
  for (const file of files) problems[file].push(`tsc failed without a message (exit ${run.status})`);
}
report(folder, problems);
