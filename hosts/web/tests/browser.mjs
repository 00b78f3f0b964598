// What the page tests share: Debian's Chromium with a fresh profile, the
// page opened from file:// with its problems recorded, and the native lobra
// to compare against.
// Needs LOBRA_PAGE (lobra.html), LOBRA_NATIVE_BIN (a native build's bin) and
// LOBRA_EXAMPLES (the examples folder).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

export const PAGE = process.env.LOBRA_PAGE;
export const NATIVE_BIN = process.env.LOBRA_NATIVE_BIN ?? '';
export const NATIVE = join(NATIVE_BIN, 'lobra');
export const EXAMPLES = process.env.LOBRA_EXAMPLES;
export const URL_BASE = pathToFileURL(resolve(PAGE ?? '')).href;

// Console errors and warnings, page errors and requests, from every page.
export const problems = [];

export function launch({ locale = 'en-US', viewport = { width: 1200, height: 800 } } = {}) {
  return chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'lobra-chromium-')), {
    executablePath: process.env.LOBRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    locale,
    // The page forbids evaluating strings, which some of the test's own waits
    // do; requests are watched directly below.
    bypassCSP: true,
    viewport,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function open(context, fragment = '', viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(URL_BASE) && !url.startsWith('blob:')) problems.push(`request: ${url.slice(0, 100)}`);
  });
  await page.goto(URL_BASE + fragment);
  await page.waitForSelector('html[data-ready="1"]', { timeout: 20000 });
  return page;
}

// While a field is being typed in, the facts and notes follow at the next
// frame; two frames make sure it has come.
export const settled = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The page's "Settings used".
export const used = async (page) => {
  await settled(page);
  return page.textContent('#fact-settings');
};

export const waitForUsed = (page, settings) =>
  page.waitForFunction((s) => document.getElementById('fact-settings').textContent === s, settings);

// How long a test waits for the page to come to the state it asserts: long
// enough for a machine whose cores are all busy. LOBRA_WAIT_MS sets another
// number of milliseconds; what is no such number is not taken (a wait of
// NaN would never end).
const waitSetting = Number(process.env.LOBRA_WAIT_MS);
export const WAIT_MS = Number.isFinite(waitSetting) && waitSetting > 0 ? waitSetting : 30000;

// Compares a value with what is expected of it: a pattern it matches, a
// function that asserts on it, or a value it deep-equals.
function check(value, expected, message) {
  if (expected instanceof RegExp) assert.match(value, expected, message);
  else if (typeof expected === 'function') expected(value);
  else assert.deepEqual(value, expected, message);
}

// What the page shows once it has come to what is expected: `read` is asked
// again until its value is as expected, and the test fails with the last
// value read when the page never comes to it. A click, a key, a closed
// dialog or a drop takes effect a task or more later (a dialog's close event
// comes after the click returns), so every assertion on what one does waits
// here instead of reading once.
export async function eventually(read, expected, message) {
  const end = Date.now() + WAIT_MS;
  for (let pause = 10; ; pause = Math.min(2 * pause, 200)) {
    const value = await read();
    try {
      check(value, expected, message);
      return value;
    } catch (error) {
      if (Date.now() > end) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, pause));
  }
}

// An element's text once it is as expected (see eventually).
export const expectText = (page, selector, expected, message) =>
  eventually(() => page.textContent(selector), expected, message);

// The page's "Settings used" once they are as expected.
export const expectUsed = (page, expected, message) => expectText(page, '#fact-settings', expected, message);

// Once a dialog's answer is taken: the dialog is closed, no other question
// followed it, and the focus is back on the button that opened it (the page
// acts on the answer when the dialog's close event comes, a task after the
// click or key that closed it).
export const answered = (page, opener) => page.waitForFunction((id) =>
  !document.getElementById('dialog').open && document.activeElement?.id === id, opener);

// Runs the native lobra; fails the test when it fails.
export function lobra(args) {
  const run = spawnSync(NATIVE, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.status, 0, run.stderr);
  return run;
}

// The settings lobra reads, in the page's "Settings used" form.
export function nativeSettings(args) {
  return lobra(args).stderr.split('\n').find((l) => l.startsWith('settings ')).replace(/^settings [^:]*: /, '')
    .replace(/ \(default[^)]*\)/g, '');
}

export async function downloadBytes(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// A PNG's size and RGB pixels (8-bit RGB or RGBA, not interlaced).
export function decodePng(bytes) {
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
  const channels = { 2: 3, 6: 4 }[bytes[25]];
  assert.ok(bytes[24] === 8 && channels && bytes[28] === 0, 'an 8-bit RGB or RGBA PNG');
  const parts = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const data = inflateSync(Buffer.concat(parts));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (stride + 1)];
    const raw = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? row[x - channels] : 0, b = previous[x], c = x >= channels ? previous[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[x] = (raw[x] + predictor) & 0xff;
    }
    for (let x = 0; x < width; ++x) row.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    [previous, row] = [row, previous];
  }
  return { width, height, rgb: out };
}

// The relative luminance of an sRGB colour, and the contrast of two.
export function luminance([r, g, b]) {
  const lin = (v) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
export function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// axe-core's WCAG 2.2 AA and best-practice rules on the page as it stands:
// fails the test with what they find.
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
export async function axe(page, what) {
  await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
  }));
  assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], what);
}

// Files for a page to open: `bytes` under `name`, each alone in a folder of
// its own under `work`, so that two files may share a name.
export function filesIn(work) {
  let files = 0;
  return (bytes, name) => {
    const path = join(mkdtempSync(join(work, `${++files}-`)), name);
    writeFileSync(path, bytes);
    return path;
  };
}

// The presets as the page stores them, and waits for a text and a question.
export const STORE = 'lobra-presets';
export const stored = (page) => page.evaluate((key) => localStorage.getItem(key), STORE);
export const waitForText = (page, id, pattern) => page.waitForFunction(({ id, source }) =>
  new RegExp(source).test(document.getElementById(id).textContent), { id, source: pattern.source });
export const waitForDialog = (page, title) => page.waitForFunction((t) => document.getElementById('dialog').open &&
  document.getElementById('dialog-title').textContent === t, title);
