// The page's speed in headless Chromium, beside its aims:
//   - one regeneration (generate, mesh, upload to the GPU, draw) for the
//     largest grid (129 x 9 points), median of 60 while Count changes;
//   - generation and the exact check with a positive and a negative
//     Depth, at 129 x 9;
//   - one refresh of the strip of 8 variation thumbnails (generate each,
//     draw each at 88 x 66 in WebAssembly, put the pixels in the canvases);
//   - from opening the file to the first picture;
//   - opening a link whose Depth holds 1,000,000 digits;
//   - importing a file of 10,000 presets, from choosing it to the list;
//   - the page's size.
// Usage: node page_bench.mjs BUILD_WEB/lobra.html
import { mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const page_path = resolve(process.argv[2]);
// The date and the machine, before the figures.
console.log(`== ${new Date().toISOString().slice(0, 10)}, ${availableParallelism()} cores`);
const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'lobra-bench-')), {
  executablePath: process.env.LOBRA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  // The page's policy forbids eval, which Playwright's waitForFunction uses.
  bypassCSP: true,
  viewport: { width: 1280, height: 800 },
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
    '--disable-background-networking', '--disable-component-update'],
});
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const first = [];
for (let run = 0; run < 5; ++run) {
  const page = await context.newPage();
  await page.goto(pathToFileURL(page_path).href + '#Type=1&Count=3&Depth=32');
  await page.waitForSelector('html[data-ready="1"]');
  // The first picture is drawn before the page says it is ready.
  first.push(await page.evaluate(() => performance.now()));
  await page.close();
}

const page = await context.newPage();
await page.goto(pathToFileURL(page_path).href + '#Type=1&Aspect%20rate=2&Count=3&Depth=32');
await page.waitForSelector('html[data-ready="1"]');
// Input events dispatched in a loop inside the page: each regenerates and
// replaces the mesh's attributes; the page draws at the next frame.
const [perRegeneration, perGeneration] = await page.evaluate(() => {
  const field = document.getElementById('count');
  const runs = 200;
  let generating = 0;
  const start = performance.now();
  for (let n = 0; n < runs; ++n) {
    field.value = String(2 + (n % 9));
    field.dispatchEvent(new Event('input'));
    generating += parseFloat(document.documentElement.dataset.generateMs);
  }
  return [(performance.now() - start) / runs, generating / runs];
});
// Drawing one frame (uploading the attributes and rasterising; here in
// SwiftShader, Chromium's software GL on the CPU).
const perFrame = await page.evaluate(async () => {
  const field = document.getElementById('count');
  const frames = 30;
  const start = performance.now();
  for (let n = 0; n < frames; ++n) {
    field.value = String(2 + (n % 9));
    field.dispatchEvent(new Event('input'));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }
  return (performance.now() - start) / frames;
});
// The strip: its own timing, taken as the page refreshes it on a change
// of the setting in focus (Depth: 8 neighbours on the largest grid).
const perStrip = await page.evaluate(() => {
  const field = document.getElementById('depth');
  field.focus();
  const times = [];
  for (let n = 0; n < 60; ++n) {
    field.value = String(10 + (n % 30));
    field.dispatchEvent(new Event('input'));
    document.getElementById('count').focus();
    field.focus();  // a change of focus refreshes the strip at once
    times.push(parseFloat(document.documentElement.dataset.variationsMs));
  }
  return times.sort((a, b) => a - b)[30];
});
// Regeneration and the exact check beside the Depth's sign: a negative
// Depth folds the lobes, and whether a fold is taken goes through the
// library's exact check while the mesh is built. Per setting: the median
// generation (generate and mesh, in WebAssembly) over 200 Count changes,
// and the median of 9 exact checks of every download's mesh, each made
// once a change has rested.
const bySign = [];
for (const fragment of ['Type=1&Depth=32', 'Type=0&Depth=32', 'Type=1&Depth=-20', 'Type=0&Depth=-20',
  'Type=0&Count=5&Depth=50', 'Type=0&Count=5&Depth=-50']) {
  const p = await context.newPage();
  await p.goto(`${pathToFileURL(page_path).href}#Aspect%20rate=2&${fragment}`);
  await p.waitForSelector('html[data-ready="1"]');
  const fixedCount = fragment.includes('Count=');
  const [generation, check] = await p.evaluate(async (fixed) => {
    const middle = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const root = document.documentElement;
    const count = document.getElementById('count'), depth = document.getElementById('depth');
    const generations = [];
    for (let n = 0; n < 200; ++n) {
      count.value = String(fixed ? count.value : 2 + (n % 9));
      if (fixed) depth.value = String(Number(depth.value.replace(',', '.')) + (n % 2 ? 0.01 : -0.01));
      (fixed ? depth : count).dispatchEvent(new Event('input'));
      generations.push(parseFloat(root.dataset.generateMs));
    }
    const checks = [];
    const sound = document.getElementById('fact-sound');
    for (let n = 0; n < 9; ++n) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      depth.value = String(Number(depth.value.replace(',', '.')) + (n % 2 ? 0.01 : -0.01));
      depth.dispatchEvent(new Event('input'));
      await new Promise((resolve) => requestAnimationFrame(resolve));
      while (sound.textContent === 'checking…') await new Promise((resolve) => setTimeout(resolve, 5));
      checks.push(parseFloat(root.dataset.checkMs));
    }
    return [middle(generations), middle(checks)];
  }, fixedCount);
  bySign.push({ fragment, generation, check });
  await p.close();
}

// A link with a huge value: the page holds what a settings line holds.
const longLink = [], afterLongLink = [];
for (let run = 0; run < 3; ++run) {
  const p = await context.newPage();
  const start = Date.now();
  await p.goto(pathToFileURL(page_path).href + '#Type=1&Depth=' + '1'.repeat(1000000), { waitUntil: 'commit' });
  await p.waitForSelector('html[data-ready="1"]', { timeout: 120000 });
  longLink.push(Date.now() - start);
  // A change after it: regenerated, and the address rewritten.
  afterLongLink.push(await p.evaluate(async () => {
    const field = document.getElementById('count');
    const t = performance.now();
    field.value = '5';
    field.dispatchEvent(new Event('input'));
    await new Promise((resolve) => setTimeout(resolve, 200));
    return performance.now() - t - 200;
  }));
  await p.close();
}

// Importing 10,000 presets (the storage is emptied first).
const sets = Object.fromEntries(Array.from({ length: 10000 }, (_, n) => [`Set ${n}`, { Type: String(n % 4), Count: String(n % 13) }]));
const setsFile = join(mkdtempSync(join(tmpdir(), 'lobra-bench-sets-')), 'sets.json');
writeFileSync(setsFile, JSON.stringify({ parameterSets: sets, fileFormatVersion: '1' }));
const importing = await context.newPage();
await importing.goto(pathToFileURL(page_path).href);
await importing.waitForSelector('html[data-ready="1"]');
await importing.evaluate(() => localStorage.clear());
const importStart = Date.now();
await importing.setInputFiles('#import-presets', setsFile);
await importing.waitForFunction(() => /10000 presets imported/.test(document.getElementById('message').textContent),
  null, { timeout: 600000 });
const importMs = Date.now() - importStart;
// The same file again: every set is here already, and nothing is added.
const againStart = Date.now();
await importing.setInputFiles('#import-presets', setsFile);
await importing.waitForFunction(() => /nothing to import/.test(document.getElementById('message').textContent),
  null, { timeout: 600000 });
const againMs = Date.now() - againStart;
await importing.evaluate(() => localStorage.clear());
await context.close();

const size = statSync(page_path).size;
console.log(`${'regeneration: generate, mesh, new attributes'.padEnd(46)} ${perRegeneration.toFixed(2).padStart(8)} ms (aim <= 2)`);
console.log(`${'  of which generate and mesh (WebAssembly)'.padEnd(46)} ${perGeneration.toFixed(2).padStart(8)} ms`);
console.log(`${'a change shown: regeneration and next frame'.padEnd(46)} ${perFrame.toFixed(2).padStart(8)} ms (two frames waited, software GL)`);
for (const { fragment, generation, check } of bySign) {
  const what = `  ${fragment.replaceAll('&', ' ')}`;
  console.log(`${what.padEnd(46)} ${generation.toFixed(2).padStart(8)} ms generate and mesh, ${check.toFixed(1)} ms exact check`);
}
console.log(`${'variation strip: 8 thumbnails (median)'.padEnd(46)} ${perStrip.toFixed(2).padStart(8)} ms (aim <= 16)`);
console.log(`${'opening the file to the first picture (median)'.padEnd(46)} ${median(first).toFixed(0).padStart(8)} ms (aim <= 1000)`);
console.log(`${'opening a link with a 1,000,000-digit value'.padEnd(46)} ${median(longLink).toFixed(0).padStart(8)} ms (median of 3)`);
console.log(`${'  a change after it'.padEnd(46)} ${median(afterLongLink).toFixed(0).padStart(8)} ms`);
console.log(`${'importing 10,000 presets'.padEnd(46)} ${importMs.toFixed(0).padStart(8)} ms (aim <= 2000)`);
console.log(`${'  the same 10,000 again, all here already'.padEnd(46)} ${againMs.toFixed(0).padStart(8)} ms (aim <= 2000)`);
console.log(`${'page size'.padEnd(46)} ${(size / 1024).toFixed(0).padStart(8)} KiB (aim <= 1280)`);
