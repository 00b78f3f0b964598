// Makes the one-file page: esbuild bundles src/main.js with three.js and the
// npm package lobra (which carries the WebAssembly inline), and the bundle
// and the styles go into src/index.html.
// Usage: node build.mjs BUILD_WEB/lobra-VERSION.tgz OUT.html
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [tarball, out] = process.argv.slice(2).map((p) => resolve(p));

// The package, from its tarball, where esbuild finds it as it finds any
// installed package: by its name and its exports.
const modules = mkdtempSync(join(tmpdir(), 'lobra-page-modules-'));
mkdirSync(join(modules, 'lobra'));
execFileSync('tar', ['xzf', tarball, '-C', join(modules, 'lobra'), '--strip-components=1']);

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
  nodePaths: [modules],
  define: { LOBRA_EXAMPLES: JSON.stringify(examples) },
  legalComments: 'none',
  logLevel: 'warning',
});
rmSync(modules, { recursive: true, force: true });
const script = bundle.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const style = readFileSync(join(here, 'src/style.css'), 'utf8');
const page = readFileSync(join(here, 'src/index.html'), 'utf8')
  .replace('<!-- styles -->', () => `<style>\n${style}</style>`)
  .replace('<!-- script -->', () => `<script>${script}</script>`);
writeFileSync(out, page);
console.log(`${out}: ${(page.length / 1024).toFixed(0)} KiB`);
