// The npm package's figures:
//   - its size: the tarball, unpacked, and the module that carries the
//     WebAssembly inline (base64) against the WebAssembly itself;
//   - the time to the first shape in a fresh Node process (start the
//     library, generate, mesh), from the process's start and from the
//     import, median of 9;
//   - the module's memory over 100,000 shapes, deleted and only let go of.
// Usage: node npm_bench.mjs BUILD_WEB/lobra-VERSION.tgz
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const tarball = resolve(process.argv[2]);
const project = mkdtempSync(join(tmpdir(), 'lobra-npm-bench-'));
writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'bench', private: true, type: 'module' }));
execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball], {
  cwd: project,
  env: { ...process.env, npm_config_cache: join(project, '.npm-cache') },
});
const root = join(project, 'node_modules', 'lobra');
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (what, figure, unit, aim = '') => console.log(`${what.padEnd(46)} ${figure.padStart(10)} ${unit}${aim ? ` (${aim})` : ''}`);

const unpacked = readdirSync(root).reduce((n, f) => n + statSync(join(root, f)).size, 0);
const glue = readFileSync(join(root, 'lobra_wasm.js'), 'utf8');
const base64 = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(glue)[1];
row('package: tarball', (statSync(tarball).size / 1024).toFixed(0), 'KiB');
row('package: unpacked', (unpacked / 1024).toFixed(0), 'KiB');
row('  lobra_wasm.js (glue, WebAssembly as base64)', (glue.length / 1024).toFixed(0), 'KiB');
row('  the WebAssembly itself', (Buffer.from(base64, 'base64').length / 1024).toFixed(0), 'KiB');
row('  deflate.js (zlib\'s deflate, for 3MF and PNG)', (statSync(join(root, 'deflate.js')).size / 1024).toFixed(0), 'KiB');

writeFileSync(join(project, 'first.mjs'), `
const imported = performance.now();
const { default: createLobra } = await import('lobra');
const lobra = await createLobra();
const shape = lobra.generate({ type: 'ring', count: 3, depth: 32 });
shape.mesh();
const done = performance.now();
console.log(JSON.stringify({ fromStart: done, fromImport: done - imported }));
`);
const runs = Array.from({ length: 9 }, () => {
  const run = spawnSync(process.execPath, ['first.mjs'], { cwd: project, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(run.stderr);
  return JSON.parse(run.stdout);
});
row('first shape in Node: from the process start', median(runs.map((r) => r.fromStart)).toFixed(0), 'ms');
row('  from the import', median(runs.map((r) => r.fromImport)).toFixed(0), 'ms');

writeFileSync(join(project, 'memory.mjs'), `
import createLobra from 'lobra';
const lobra = await createLobra();
const keep = process.argv[2] === 'let-go';
const figures = {};
for (let n = 0; n < 100000; ++n) {
  const shape = lobra.generate({ type: n % 4, count: n % 13, depth: n % 50 });
  if (n % 100 === 0) shape.mesh();
  if (!keep) shape.delete();
  if (keep && n % 500 === 499) { gc(); await new Promise((r) => setTimeout(r, 0)); }
  if (n === 999 || n === 99999) figures[n + 1] = lobra.memoryBytes;
}
console.log(JSON.stringify(figures));
`);
for (const [how, args] of [['deleted', ['memory.mjs']], ['let go of', ['--expose-gc', 'memory.mjs', 'let-go']]]) {
  const started = performance.now();
  const run = spawnSync(process.execPath, args, { cwd: project, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(run.stderr);
  const figures = JSON.parse(run.stdout);
  const mib = (n) => (n / 2 ** 20).toFixed(0);
  row(`memory, 100,000 shapes ${how}: after 1,000`, mib(figures[1000]), 'MiB');
  row('  after 100,000', mib(figures[100000]), 'MiB', `${((performance.now() - started) / 1000).toFixed(1)} s`);
}
