// Makes the one-file page: esbuild bundles src/main.js with three.js and the
// WebAssembly glue (which carries the module inline), and the bundle and the
// styles go into src/index.html.
// Usage: node build.mjs BUILD_WEB/lobra_web.js OUT.html
import { build } from 'esbuild';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [glue, out] = process.argv.slice(2).map((p) => resolve(p));

// This emscripten's glue fetches even the wasm it carries inline as a data:
// URL; the page allows no fetch at all, so the glue decodes it instead, as
// later emscripten releases do.
const inlineWasm = {
  name: 'inline-wasm',
  setup(b) {
    b.onLoad({ filter: /lobra_web\.js$/ }, () => {
      const from = 'if(!wasmBinary&&(ENVIRONMENT_IS_WEB||ENVIRONMENT_IS_WORKER)){if(typeof fetch=="function"){';
      const text = readFileSync(glue, 'utf8');
      if (!text.includes(from)) throw new Error(`${glue}: the wasm loading code is not the one expected`);
      return {
        contents: text.replace(from, from.replace('typeof fetch=="function"', 'typeof fetch=="function"&&!isDataURI(wasmBinaryFile)')),
        loader: 'js',
      };
    });
  },
};

// The example settings files, built in as the page's first presets: their
// text, read by the module's rules in the page, and their first comment as
// the name.
const examplesDir = join(here, '..', '..', 'examples');
const examples = ['ring', 'solid', 'shell', 'wire'].map((name) => {
  const text = readFileSync(join(examplesDir, `${name}.ini`), 'utf8');
  const comment = /^;\s*(.*)$/m.exec(text);
  return { name: comment ? comment[1].replace(/\.$/, '') : name, text };
});

const bundle = await build({
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  format: 'iife',
  minify: true,
  write: false,
  target: ['chrome100', 'firefox100', 'safari15'],
  alias: { 'lobra-wasm': glue },
  define: { LOBRA_EXAMPLES: JSON.stringify(examples) },
  plugins: [inlineWasm],
  legalComments: 'none',
  logLevel: 'warning',
});
const script = bundle.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const style = readFileSync(join(here, 'src/style.css'), 'utf8');
const page = readFileSync(join(here, 'src/index.html'), 'utf8')
  .replace('<!-- styles -->', () => `<style>\n${style}</style>`)
  .replace('<!-- script -->', () => `<script>${script}</script>`);
writeFileSync(out, page);
console.log(`${out}: ${(page.length / 1024).toFixed(0)} KiB`);
