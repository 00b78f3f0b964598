// The page tests' eventually (browser.mjs) on its own, without a browser: it returns
// the value once it is as expected, fails with the last value read when it
// never comes, and its wait ends however LOBRA_WAIT_MS is set.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually } from './browser.mjs';

// Node run on a script in the page's folder, with LOBRA_WAIT_MS set.
const node = (setting, script) => spawnSync(process.execPath, ['--input-type=module', '-e', script], {
  cwd: fileURLToPath(new URL('..', import.meta.url)), env: { ...process.env, LOBRA_WAIT_MS: setting },
  encoding: 'utf8', timeout: 20000,
});

test('eventually reads again until the value is as expected', async () => {
  const cases = [
    { values: [1, 2, 3], expected: 3 },
    { values: ['', 'saved'], expected: /^saved$/ },
    { values: [{ a: 1 }, { a: 2 }], expected: { a: 2 } },
    { values: [[], [5]], expected: (v) => assert.equal(v.length, 1) },
  ];
  for (const c of cases) {
    let n = 0;
    assert.deepEqual(await eventually(async () => c.values[n++], c.expected), c.values.at(-1));
    assert.equal(n, c.values.length);
  }
});

test('LOBRA_WAIT_MS sets the wait; what is no number of milliseconds is not taken', () => {
  const settings = [['200', 200], ['2500.5', 2500.5], ['soon', 30000], ['-5', 30000], ['0', 30000],
    ['Infinity', 30000], ['', 30000]];
  for (const [setting, wait] of settings) {
    const run = node(setting, "import('./tests/browser.mjs').then((b) => console.log(b.WAIT_MS))");
    assert.equal(run.stdout.trim(), String(wait), `LOBRA_WAIT_MS='${setting}': ${run.stderr}`);
  }
});

test('a value that never comes fails once the wait is over, with the last value read', () => {
  const run = node('200', `import('./tests/browser.mjs').then(async ({ eventually }) => {
    const start = Date.now();
    await eventually(async () => 'now', 'later', 'the message').catch((e) =>
      console.log(JSON.stringify({ message: e.message, actual: e.actual, waited: Date.now() - start })));
  })`);
  const said = JSON.parse(run.stdout || '{}');
  assert.match(said.message ?? '', /^the message/, run.stderr);
  assert.equal(said.actual, 'now');
  assert.ok(said.waited >= 200 && said.waited < 10000, `waited ${said.waited} ms`);
});
