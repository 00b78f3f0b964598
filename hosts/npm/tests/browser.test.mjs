// A user's page that imports 'lobra' from the installed tarball, bundled by
// esbuild with no setting beyond its entry point, or built by Vite with no
// configuration, served on localhost under a strict Content-Security-Policy
// and run in Debian's Chromium: the shape's facts appear, the same as under
// Node, with no request but the page and its script and no error. The same
// page served by Vite's dev server shows them too.
// Needs LOBRA_NPM_TARBALL; LOBRA_CHROMIUM names another Chromium.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { build as viteBuild, createServer as viteServer } from 'vite';
import { scratchProject } from './scratch.mjs';

const MAIN = `import createLobra from 'lobra';

createLobra().then((lobra) => {
  const shape = lobra.generate({ type: 'ring', count: 3, depth: 32, crystallized: false });
  const { vertices, faces } = shape.mesh();
  const { facts } = shape;
  const said = {
    vertices: vertices.length / 3,
    faces: faces.length / 3,
    volume: facts.volume,
    sound: facts.sound,
    stl: Array.from(shape.toBytes('stl').subarray(80, 100)),
  };
  shape.delete();
  document.getElementById('facts').textContent = JSON.stringify(said);
});
`;

let project;
let browser;
before(async () => {
  project = scratchProject({ 'main.js': MAIN });
  browser = await chromium.launch({
    executablePath: process.env.LOBRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
});
after(() => browser?.close());

// Serves the page and its script; answers 404 to anything else.
async function serve(files) {
  const server = createServer((request, response) => {
    const file = files[new URL(request.url, 'http://localhost').pathname];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': file.type,
      'Content-Security-Policy': "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'",
    });
    response.end(file.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

// What the same program says under Node.
async function underNode() {
  const { default: createLobra } = await import(pathToFileURL(join(project, 'node_modules', 'lobra', 'index.js')).href);
  const lobra = await createLobra();
  const shape = lobra.generate({ type: 'ring', count: 3, depth: 32, crystallized: false });
  const { vertices, faces } = shape.mesh();
  return { vertices: vertices.length / 3, faces: faces.length / 3, volume: shape.facts.volume, sound: shape.facts.sound,
    stl: Array.from(shape.toBytes('stl').subarray(80, 100)) };
}

const cases = [
  { format: 'esm', tag: '<script type="module" src="/main.js"></script>' },
  { format: 'iife', tag: '<script src="/main.js"></script>' },
];
// Opens the page at `base` and asserts that it shows what Node says, with
// no error or warning, and (unless `requests` is null) no request but those.
async function showsFacts(base, requests) {
  const problems = [];
  const page = await browser.newPage();
  try {
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()}: ${r.url().slice(0, 100)}`); });
    page.on('request', (r) => {
      if (requests && !requests.map((path) => `${base}${path}`).includes(r.url()))
        problems.push(`request: ${r.url().slice(0, 100)}`);
    });
    await page.goto(`${base}/`);
    await page.waitForFunction(() => document.getElementById('facts').textContent !== '', null, { timeout: 20000 });
    const said = JSON.parse(await page.textContent('#facts'));
    assert.deepEqual(said, await underNode());
    assert.equal(said.sound, true);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
}

for (const { format, tag } of cases)
  test(`a page bundled by esbuild (${format}) shows the shape's facts in Chromium`, async () => {
    const out = join(project, `dist-${format}`);
    const result = await build({ absWorkingDir: project, entryPoints: ['main.js'], bundle: true, format, outdir: out,
      logLevel: 'silent' });
    assert.deepEqual([...result.errors, ...result.warnings], []);
    const { server, base } = await serve({
      '/': { type: 'text/html', body: `<!doctype html><title>Lobra</title><p id="facts"></p>${tag}` },
      '/main.js': { type: 'text/javascript', body: readFileSync(join(out, 'main.js')) },
    });
    try {
      await showsFacts(base, ['/', '/main.js']);
    } finally {
      server.close();
    }
  });

// A Vite project as its guide starts one: index.html and its script, no
// configuration.
const VITE_PAGE = '<!doctype html><title>Lobra</title><p id="facts"></p><script type="module" src="/main.js"></script>';

test('a page built by Vite with no configuration shows the shape\'s facts in Chromium', async () => {
  const root = join(project, 'vite-build');
  mkdirSync(root);
  writeFileSync(join(root, 'index.html'), VITE_PAGE);
  writeFileSync(join(root, 'main.js'), MAIN);
  await viteBuild({ root, configFile: false, logLevel: 'silent' });
  const files = { '/': { type: 'text/html', body: readFileSync(join(root, 'dist', 'index.html')) } };
  for (const name of readdirSync(join(root, 'dist', 'assets')))
    files[`/assets/${name}`] = { type: 'text/javascript', body: readFileSync(join(root, 'dist', 'assets', name)) };
  assert.equal(Object.keys(files).length, 2, Object.keys(files).join(' '));
  const { server, base } = await serve(files);
  try {
    await showsFacts(base, Object.keys(files));
  } finally {
    server.close();
  }
});

test('a page served by Vite\'s dev server with no configuration shows the shape\'s facts in Chromium', async () => {
  const root = join(project, 'vite-dev');
  mkdirSync(root);
  writeFileSync(join(root, 'index.html'), VITE_PAGE);
  writeFileSync(join(root, 'main.js'), MAIN);
  // The browser asks a served page for its icon, which Vite serves from public/.
  mkdirSync(join(root, 'public'));
  writeFileSync(join(root, 'public', 'favicon.ico'), '');
  // Vite's own server on a port of the system's choosing.
  const vite = await viteServer({ root, configFile: false, logLevel: 'silent', server: { middlewareMode: true, hmr: false } });
  const server = createServer(vite.middlewares);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await showsFacts(`http://127.0.0.1:${server.address().port}`, null);
  } finally {
    server.close();
    await vite.close();
  }
});
