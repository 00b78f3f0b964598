// Packs the npm package: this folder's files, the WebAssembly glue made
// ready to run anywhere, and the project's version, as lobra-VERSION.tgz.
// Usage: node pack.mjs GLUE.mjs VERSION OUT_DIR
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const [glue, version, outDir] = process.argv.slice(2);
const stage = join(resolve(outDir), 'npm-package');
rmSync(stage, { recursive: true, force: true });
mkdirSync(stage, { recursive: true });

const manifest = JSON.parse(readFileSync(join(here, 'package.json'), 'utf8'));
manifest.version = version;
writeFileSync(join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
for (const name of ['index.js', 'index.d.ts', 'bindings.js', 'bindings.d.ts', 'README.md', 'LICENSE'])
  copyFileSync(join(here, name), join(stage, name));

// The glue carries the WebAssembly inline as a data: URL. This emscripten's
// glue would still fetch that URL in a browser, which a page's
// Content-Security-Policy may forbid: it decodes it instead, as later
// emscripten releases do. Nothing is looked for beside the script either,
// so the glue does not ask for its own address (which bundlers of classic
// scripts cannot give).
const edits = [
  ['if(!wasmBinary&&(ENVIRONMENT_IS_WEB||ENVIRONMENT_IS_WORKER)){if(typeof fetch=="function"){',
   'if(!wasmBinary&&(ENVIRONMENT_IS_WEB||ENVIRONMENT_IS_WORKER)){if(typeof fetch=="function"&&!isDataURI(wasmBinaryFile)){'],
  ['var _scriptDir = import.meta.url;', 'var _scriptDir = undefined;'],
];
let text = readFileSync(glue, 'utf8');
for (const [from, to] of edits) {
  if (text.split(from).length !== 2) throw new Error(`${glue}: the glue is not the one expected (${from})`);
  text = text.replace(from, () => to);
}
writeFileSync(join(stage, 'lobra_wasm.js'), `// The Lobra library compiled to WebAssembly (emscripten), inline.\n${text}\n`);

// zlib's deflate in JavaScript (pako, a port of zlib), which the WebAssembly
// build has not: with it 3MF packages and PNG pictures are the bytes lobra
// writes. Bundled in, so that the package depends on nothing.
const pako = JSON.parse(readFileSync(join(here, 'node_modules', 'pako', 'package.json'), 'utf8'));
const bundle = await build({
  stdin: { contents: "export { Deflate, deflate, deflateRaw } from 'pako/lib/deflate.js';", resolveDir: here },
  bundle: true,
  format: 'esm',
  minify: true,
  write: false,
  legalComments: 'none',
  logLevel: 'warning',
});
const licence = readFileSync(join(here, 'node_modules', 'pako', 'LICENSE'), 'utf8').trim().split('\n');
writeFileSync(join(stage, 'deflate.js'), `// pako ${pako.version} (${pako.license}): the deflate of zlib, ported to JavaScript.\n` +
  `${licence.map((l) => `// ${l}`.trimEnd()).join('\n')}\n${bundle.outputFiles[0].text}`);

execFileSync('npm', ['pack', '--pack-destination', resolve(outDir), '--loglevel=error', '--no-fund'], {
  cwd: stage,
  stdio: ['ignore', 'ignore', 'inherit'],
});
console.log(`${join(resolve(outDir), `${manifest.name}-${version}.tgz`)}`);
