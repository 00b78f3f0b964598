// The page at its edges, in Debian's Chromium against the native lobra:
// links made to make it reload, presses faster than the browser's steps,
// shapes far from unit size, sets it cannot pick again, announcements cut
// short or said twice, focus lost or hidden, words that say too little or
// the wrong thing; each once found in the page.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  answered, axe, contrast, decodePng, downloadBytes, eventually, EXAMPLES, expectText, expectUsed, launch, lobra, NATIVE,
  nativeSettings, open as openIn, problems, settled, URL_BASE, used, waitForUsed,
} from './browser.mjs';

const work = mkdtempSync(join(tmpdir(), 'lobra-page-edges-'));
let context;
const open = (fragment, viewport) => openIn(context, fragment, viewport);
const description = JSON.parse(lobra(['--describe']).stdout);
const keys = description.settings.map((s) => s.key);

before(async () => {
  context = await launch();
});

after(async () => {
  await context?.close();
  rmSync(work, { recursive: true, force: true });
});

const ready = (page) => page.waitForSelector('html[data-ready="1"]', { timeout: 20000 });
const clearStore = (page) => page.evaluate(() => localStorage.clear());
const dialog = (page, name) => page.getByRole('dialog', { name });
const stored = async (page) => {
  await settled(page);
  return page.evaluate(() => localStorage.getItem('lobra-presets'));
};
const storedSets = async (page) => JSON.parse(await stored(page));
const presetsFile = (sets, name = 'sets.json') => {
  const path = join(work, name);
  const bytes = typeof sets === 'string' || Buffer.isBuffer(sets) ? sets : JSON.stringify({ parameterSets: sets, fileFormatVersion: '1' });
  writeFileSync(path, bytes);
  return path;
};
const imported = async (page, path) => {
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  await page.setInputFiles('#import-presets', path);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  return page.textContent('#message');
};
// What the polite live region says once a change has rested.
const announced = async (page, pattern) => {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('announce').textContent), pattern.source);
  return page.textContent('#announce');
};
const checked = (page) => page.waitForFunction(() => document.getElementById('fact-sound').textContent !== 'checking…');

describe('links that would make the page reload', () => {
  const accented = '%C3%A9'.repeat(2047);
  const links = [
    { name: '5,000 parts that are not settings', fragment: 'x=1&'.repeat(5000), hash: '',
      said: /^The link was 20,000 characters long, far more than settings make; the page keeps what it reads of it, and leaves out 5000 parts /,
      used: nativeSettings([join(EXAMPLES, 'ring.ini')]) },
    { name: '3,000 Counts', fragment: 'Count=2&'.repeat(3000), hash: '#Count=2', said: /leaves out 2999 parts/,
      used: 'Type=0 Aspect rate=0 Count=2 Depth=20 Crystallized=1' },
    { name: '2,000 pins', fragment: 'pin=Count%3D2&'.repeat(2000), hash: `#${Array(4).fill('pin=Count%3D2').join('&')}`,
      said: /leaves out 1996 parts/ },
    // Each value as long as a settings line holds, in letters that take
    // 6 characters of the address: cut to nothing, still long.
    { name: 'five values of 2047 letters é', fragment: keys.map((k) => `${encodeURIComponent(k)}=${accented}`).join('&'),
      said: /characters long, far more than settings make; the page keeps what it reads of it\.$/,
      used: 'Type=0 Aspect rate=0 Count=1 Depth=20 Crystallized=1' },
  ];
  for (const c of links)
    test(`a link of ${c.name} opens the page again once at most`, async () => {
      const page = await context.newPage();
      let loads = 0;
      page.on('load', () => ++loads);
      await page.goto(`${URL_BASE}#${c.fragment}`, { waitUntil: 'commit' });
      await ready(page);
      await page.waitForTimeout(1500);  // time for a reload that should not come
      assert.ok(loads <= 2, `the page loaded ${loads} times`);
      assert.match(await page.textContent('#message'), c.said);
      if (c.hash !== undefined) assert.equal(await page.evaluate(() => location.hash), c.hash);
      if (c.used) assert.equal(await used(page), c.used);
      if (c.fragment.startsWith('pin')) assert.equal(await page.$$eval('#compare thead th', (ths) => ths.length), 5);
      // The page works: a change makes an entry, Undo comes back.
      await page.selectOption('#type', '3');
      await expectUsed(page, /^Type=3 /);
      if (c.name.startsWith('five')) await axe(page, 'after a link of five long values');
      await page.close();
    });
});

describe('undo and redo', () => {
  const presses = [
    ['a double click on Undo', (page) => page.dblclick('#undo')],
    ['two clicks on Undo while the page is busy', async (page) => {
      const box = await page.locator('#undo').boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      // The page busy for 600 ms: the first step has not landed when the
      // second click comes.
      await page.evaluate(() => setTimeout(() => {
        const start = performance.now();
        while (performance.now() - start < 600);
      }, 0));
      await page.waitForTimeout(50);
      const first = page.mouse.click(x, y);
      await page.waitForTimeout(120);
      await Promise.all([first, page.mouse.click(x, y)]);
    }],
    ['Ctrl+Z twice at once', async (page) => {
      await page.locator('body').click({ position: { x: 5, y: 5 } });
      // Both presses before the first step lands, on what a key press
      // reaches with nothing focused.
      await page.evaluate(() => {
        for (let n = 0; n < 2; ++n)
          document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
      });
    }],
  ];
  for (const [name, press] of presses)
    test(`${name} after one change stays on the page`, async () => {
      const page = await context.newPage();
      await page.goto('data:text/html,<title>Another site</title>another');
      await page.goto(URL_BASE);
      await ready(page);
      const first = await used(page);
      await page.selectOption('#type', '2');
      await settled(page);
      await press(page);
      await page.waitForTimeout(1500);
      assert.ok(page.url().startsWith(URL_BASE), `left for ${page.url()}`);
      await waitForUsed(page, first);
      assert.ok(await page.isDisabled('#undo'));
      await page.close();
    });

  test('Redo goes on after a reload, and is off once another site dropped what it would go to', async () => {
    const page = await open();
    const seen = [await used(page)];
    for (const type of ['2', '3', '0']) {
      await page.selectOption('#type', type);
      seen.push(await expectUsed(page, new RegExp(`^Type=${type} `)));
    }
    for (const n of [2, 1]) {
      await page.click('#undo');
      await waitForUsed(page, seen[n]);
    }
    await page.reload();
    await ready(page);
    assert.ok(!(await page.isDisabled('#redo')), 'the entries after this one are there after a reload');
    await page.click('#redo');
    await waitForUsed(page, seen[2]);
    await page.click('#undo');
    await waitForUsed(page, seen[1]);
    await page.goto('data:text/html,<title>Another site</title>another');
    await page.goBack();
    await ready(page);
    await waitForUsed(page, seen[1]);
    await eventually(() => page.isDisabled('#redo'), true, 'Redo would go to the other site');
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+Shift+z');
    await page.waitForTimeout(800);
    assert.ok(page.url().startsWith(URL_BASE), `left for ${page.url()}`);
    await page.close();
  });
});

describe('shapes far from unit size', () => {
  for (const depth of ['1e36', '1e38'])
    test(`Depth ${depth} is drawn in a moment, and drawn`, async () => {
      const page = await open(`#Type=1&Count=3&Depth=${depth}`);
      const frame = await page.evaluate(() => new Promise((resolve) => {
        const start = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
      }));
      assert.ok(frame < 2000, `two frames took ${frame.toFixed(0)} ms`);
      await page.uncheck('#ground');
      await page.uncheck('#lines');
      const pixels = async () => {
        await settled(page);
        const shot = decodePng(await page.locator('#view canvas').screenshot());
        const background = [0x24, 0x2d, 0x3a];
        let shape = 0;
        for (let p = 0; p < shot.width * shot.height; ++p)
          if ([0, 1, 2].reduce((d, c) => d + Math.abs(shot.rgb[p * 3 + c] - background[c]), 0) > 40) ++shape;
        return { shape, all: shot.width * shot.height };
      };
      await eventually(pixels, ({ shape, all }) => assert.ok(shape > all * 0.01, `${shape} pixels of the shape`));
      await page.close();
    });
});

describe('a drag', () => {
  test("the strip of variations waits for a slider's drag to rest, then shows the value it rests on", async () => {
    const page = await open('#Type=1&Aspect%20rate=2&Count=3&Depth=32');
    await page.focus('#depth-slider');
    await settled(page);
    const drawn = () => page.$eval('#variations', (strip) => Number(strip.dataset.drawn ?? 0));
    const before = await drawn();
    // A frame's worth of drag at a time, as a pointer moves the slider. The
    // strip may come only where the drag rested (a frame that took longer
    // than the rest the page waits for, 150 ms).
    const rests = await page.evaluate(async () => {
      const slider = document.getElementById('depth-slider');
      let last = performance.now(), rested = 0;
      for (let n = 0; n < 30; ++n) {
        slider.value = String(10 + n);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(resolve));
        if (performance.now() - last > 140) ++rested;
        last = performance.now();
      }
      return rested;
    });
    const during = (await drawn()) - before;
    assert.ok(during <= rests, `the strip was drawn ${during} times during the drag, which rested ${rests} times`);
    // Once the drag rests, the strip is drawn once, if it was not already.
    await page.waitForTimeout(400);
    assert.ok((await drawn()) - before - during <= 1);
    assert.ok((await drawn()) - before >= 1, 'the strip was never drawn');
    const labels = await page.$$eval('#variations button', (bs) => bs.map((b) => b.getAttribute('aria-label')));
    // Depth 39's neighbours, ten apart.
    for (const near of ['Depth 29', 'Depth 49'])
      assert.ok(labels.some((l) => l === near || l.startsWith(`${near},`)), `${near} in ${labels.join('; ')}`);
    await page.close();
  });
});

describe('presets', () => {
  // Sets that hold what the page does not hold as it is: once applied, the
  // page's values are the set's, and the list shows it.
  const sets = [
    { name: 'a height with its unit', store: { H: { Type: '2', height: '40 mm' } }, height: '40' },
    { name: 'a height with a comma', store: { H: { Type: '2', height: '4,5' } }, height: '4.5' },
    { name: 'a value longer than a settings line', store: { H: { Type: '2', Count: '9'.repeat(5000) } } },
  ];
  for (const c of sets)
    test(`a stored set with ${c.name} is chosen, renamed and deleted`, async (t) => {
      const page = await open();
      t.after(() => clearStore(page).then(() => page.close()));
      await page.evaluate((s) => localStorage.setItem('lobra-presets', s), JSON.stringify(c.store));
      await page.reload();
      await ready(page);
      await page.selectOption('#preset', 'u:H');
      await eventually(() => page.inputValue('#preset'), 'u:H');
      await eventually(async () => [await page.isDisabled('#rename-preset'), await page.isDisabled('#delete-preset')], [false, false]);
      if (c.height) await eventually(() => page.inputValue('#height-mm'), c.height);
      await page.click('#rename-preset');
      await dialog(page, 'Rename preset').getByRole('textbox', { name: 'Name' }).fill('Renamed');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('preset').value === 'u:Renamed');
      await page.click('#delete-preset');
      await dialog(page, 'Delete the preset?').getByRole('button', { name: 'Delete' }).click();
      await eventually(() => storedSets(page), {});
      // The Delete button is off now: the focus is on the list.
      await eventually(() => page.evaluate(() => document.activeElement.id), 'preset');
      await axe(page, 'after deleting a preset');
    });

  test('of two presets with the same values, the one chosen or saved stays chosen, and Rename and Delete act on it', async (t) => {
    const page = await open();
    t.after(() => clearStore(page).then(() => page.close()));
    await page.evaluate(() => localStorage.setItem('lobra-presets', '{"A":{"Type":"2"},"B":{"Type":"2"}}'));
    await page.reload();
    await ready(page);
    await page.selectOption('#preset', 'u:B');
    await eventually(() => page.inputValue('#preset'), 'u:B');
    await page.click('#delete-preset');
    const ask = dialog(page, 'Delete the preset?');
    await ask.waitFor();
    await expectText(page, '#dialog-text', "Delete the preset 'B' from this browser?");
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await answered(page, 'delete-preset');
    // Saved under a third name: that one is chosen, and is what is renamed.
    await page.click('#save-preset');
    await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('C');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('preset').value === 'u:C');
    await page.click('#rename-preset');
    await dialog(page, 'Rename preset').getByRole('textbox', { name: 'Name' }).fill('D');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('preset').value === 'u:D');
    await eventually(async () => Object.keys(await storedSets(page)), ['A', 'B', 'D']);
  });

  test('an imported value longer than a settings line is cut, said so, and its set chosen again', async (t) => {
    const page = await open();
    t.after(() => clearStore(page).then(() => page.close()));
    const message = await imported(page, presetsFile({ big: { Count: '9'.repeat(3e6) }, small: { Count: '4' } }));
    assert.equal(message, 'sets.json: 2 presets imported. 1 value longer than a settings line is cut to its first 2047 characters, as the module reads it.');
    assert.ok((await stored(page)).length < 3000, 'the whole value went into the storage');
    await page.selectOption('#preset', 'u:big');
    await eventually(() => page.inputValue('#preset'), 'u:big');
    await eventually(() => page.isDisabled('#delete-preset'), false);
    await eventually(async () => (await page.inputValue('#count')).length, 2047);
  });

  test('a file is read as lobra -p reads it: the first set of a name, and no deeper than it nests', async (t) => {
    const page = await open();
    t.after(() => clearStore(page).then(() => page.close()));
    const cases = [
      { file: '{"parameterSets":{"a":{"Count":"3"},"a":{"Count":"5"},"b":{"Count":"1","Count":"2"}},"fileFormatVersion":"1"}',
        said: "dup.json: 2 presets imported. It holds more than one set named 'a'; the first is used, as lobra -p uses it.",
        stored: { a: { Count: '3' }, b: { Count: '1' } } },
      { file: `{"parameterSets":{"a":{"Count":"3"}},"x":${'['.repeat(8)}${']'.repeat(8)},"fileFormatVersion":"1"}`,
        said: /^dup\.json: cannot be imported: it nests more than 8 levels deep, which lobra refuses/,
        lobraSays: /nest more than 8 levels deep/ },
      // A number beyond the doubles, which JSON.parse would make Infinity.
      { file: '{"parameterSets":{"a":{"Depth":1e999}},"fileFormatVersion":"1"}',
        said: /^dup\.json: cannot be imported: it holds a number too large to read, which lobra refuses/,
        lobraSays: /value 'Depth' of parameter set 'a' in '.*' is a number too large to read/ },
      { file: `{"parameterSets":{"a":{"Count":"3"}},"x":${'['.repeat(7)}${']'.repeat(7)},"fileFormatVersion":"1"}`,
        said: 'dup.json: 1 preset imported.', stored: { a: { Count: '3' } } },
      // The file's bytes as they are: UTF-16 with its mark, as Notepad saves
      // it, is read; bytes that are no UTF-8 (Latin-1, half a surrogate
      // pair) are refused, not made U+FFFD; no more than lobra reads.
      { file: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('{"parameterSets":{"Café":{"Count":"3"}},"fileFormatVersion":"1"}', 'utf16le')]),
        said: 'dup.json: 1 preset imported.', stored: { Café: { Count: '3' } } },
      { file: Buffer.from('{"parameterSets":{"Caf\xe9":{"Count":"3"}},"fileFormatVersion":"1"}', 'latin1'),
        said: 'dup.json: cannot be imported: it is not UTF-8 text.', lobraSays: /are not UTF-8 text \(at byte 23\)/ },
      { file: Buffer.concat([Buffer.from('{"parameterSets":{"a'), Buffer.from([0xed, 0xa0, 0x80]), Buffer.from('":{"Count":"3"}},"fileFormatVersion":"1"}')]),
        said: 'dup.json: cannot be imported: it is not UTF-8 text.', lobraSays: /are not UTF-8 text \(at byte 21\)/ },
      { file: `{"parameterSets":{"a":{"Count":"3"}},"x":"${'y'.repeat(16 << 20)}","fileFormatVersion":"1"}`,
        said: /^dup\.json: cannot be imported: it exceeds 16 MiB, which lobra refuses/, lobraSays: /exceed 16 MiB/ },
    ];
    for (const c of cases) {
      await clearStore(page);
      await page.reload();
      await ready(page);
      const path = presetsFile(c.file, 'dup.json');
      const message = await imported(page, path);
      if (typeof c.said === 'string') assert.equal(message, c.said);
      else assert.match(message, c.said);
      if (c.stored) {
        assert.deepEqual(JSON.parse(await stored(page)), c.stored);
        const run = lobra(['-p', path, '-o', join(work, '{name}.stl')]);
        if (c.file.includes('"a":{"Count":"5"}')) assert.match(run.stderr, /more than one parameter set named 'a'; the first is used/);
      } else {
        const run = spawnSync(NATIVE, ['-p', path, '-o', join(work, '{name}.stl')], { encoding: 'utf8' });
        assert.equal(run.status, 2);
        assert.match(run.stderr, c.lobraSays);
      }
    }
  });

  test('a name too long or blank is not saved, and says why; a long stored name does not widen the page', async (t) => {
    const page = await open('#Type=2');
    t.after(() => clearStore(page).then(() => page.close()));
    const names = [
      { name: 'x'.repeat(5000), said: "A preset's name has at most 100 characters, and this one has 5000: nothing was saved." },
      { name: '   ', said: 'A preset needs a name, and this one is blank: nothing was saved.' },
      { name: '', said: 'A preset needs a name, and this one is empty: nothing was saved.' },
      { name: 'é'.repeat(100), said: `Saved as the preset '${'é'.repeat(100)}', in this browser.` },
    ];
    for (const c of names) {
      await page.evaluate(() => { document.getElementById('message').textContent = ''; });
      await page.click('#save-preset');
      await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill(c.name);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('message').textContent !== '');
      assert.equal(await page.textContent('#message'), c.said);
    }
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))), ['é'.repeat(100)]);
    // One stored by another page, or an older one, is shown whole, wrapped.
    await page.evaluate((n) => localStorage.setItem('lobra-presets', JSON.stringify({ [n]: { Type: '2' } })), 'x'.repeat(3000));
    await page.reload();
    await ready(page);
    await page.selectOption('#preset', `u:${'x'.repeat(3000)}`);
    await expectText(page, '#message', `Preset '${'x'.repeat(3000)}'.`);
    await settled(page);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'the page scrolls sideways');
  });

  test('a preset named __proto__ is kept like any other', async (t) => {
    const page = await open('#Type=2');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.click('#save-preset');
    await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('__proto__');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => localStorage.getItem('lobra-presets') !== null);
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))), ['__proto__']);
    assert.equal(JSON.parse(await stored(page)).__proto__.Type, '2');
    // A file's set of that name is one like any other: it clashes with the
    // stored one, and replaces it.
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await page.setInputFiles('#import-presets',
      presetsFile('{"parameterSets":{"__proto__":{"Type":"3"}},"fileFormatVersion":"1"}'));
    const ask = dialog(page, 'Replace presets?');
    await eventually(() => ask.textContent(), /One preset in sets\.json has a name already in use: '__proto__'/);
    await ask.getByRole('button', { name: 'Replace them' }).click();
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    assert.equal(await page.textContent('#message'), 'sets.json: 1 preset imported.');
    await page.reload();
    await ready(page);
    await page.selectOption('#preset', 'u:__proto__');
    await expectUsed(page, /^Type=3 /);
  });

  test('saving under the name of a stored set the page skipped asks first, and keeps it unless told', async (t) => {
    const page = await open('#Type=2');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.evaluate(() => localStorage.setItem('lobra-presets', '{"odd":5,"Fine":{"Type":"1"}}'));
    await page.reload();
    await ready(page);
    assert.match(await page.textContent('#preset-note'), /'odd' is not a set of values\. It stays stored as it is\./);
    for (const answer of ['Cancel', 'Replace']) {
      await page.click('#save-preset');
      await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('odd');
      await page.keyboard.press('Enter');
      const ask = dialog(page, 'Replace the preset?');
      await eventually(() => ask.textContent(),
        /A stored preset named 'odd' exists, which this page cannot use \(it is not a set of values\)/);
      await ask.getByRole('button', { name: answer }).click();
      await answered(page, 'save-preset');
      await eventually(async () => (await storedSets(page)).odd,
        answer === 'Cancel' ? 5 : { Type: '2', 'Aspect rate': '', Count: '', Depth: '', Crystallized: '' });
    }
  });

  test('a JSON number in a German browser is read as lobra -p reads it there', async () => {
    const german = await launch({ locale: 'de-DE' });
    const page = await openIn(german, '');
    await imported(page, presetsFile({ number: { Type: 2, Depth: 12.5 }, text: { Depth: '-3.25', Count: 1e21 } }, 'de.json'));
    await page.selectOption('#preset', 'u:number');
    await expectUsed(page, 'Type=2 Aspect rate=0 Count=1 Depth=12.5 Crystallized=1');
    await expectText(page, '#depth-note', '');
    await eventually(() => page.inputValue('#depth'), '12,5');
    await page.selectOption('#preset', 'u:text');
    await expectUsed(page, / Depth=-3\.25 /);
    await eventually(() => page.inputValue('#count'), '1e+21');
    await german.close();
  });

  test("a set's keys and a link's keys name the settings as lobra reads them", async (t) => {
    const page = await open();
    t.after(() => clearStore(page).then(() => page.close()));
    // Blanks other than spaces and tabs, and keys trimmed in a set.
    const sets = { space: { ' Count': '5' }, nbsp: { 'Count\u00a0': '5' }, tab: { 'count\t': '5' },
      upper: { COUNT: '5', 'aspect RATE': '2' }, sign: { 'Cöunt': '5', 'ﬁ': '1' } };
    const file = presetsFile(sets, 'keys.json');
    await imported(page, file);
    const runs = lobra(['-p', file, '-o', join(work, '{name}.stl')]).stderr.split('\n')
      .map((l) => /^run \d+ of \d+ \((\w+)\): (.*): \d+ vertices/.exec(l)).filter((m) => m);
    assert.equal(runs.length, Object.keys(sets).length);
    for (const [, name, settings] of runs) {
      await page.selectOption('#preset', `u:${name}`);
      await expectUsed(page, settings, name);
    }
    // A link's keys are trimmed of spaces and tabs, as --set trims them.
    for (const key of [' Count\t', 'Count\u00a0', 'COUNT', 'Cöunt']) {
      const link = await open(`#${encodeURIComponent(key)}=5`);
      assert.equal(await used(link), nativeSettings(['--set', `${key}=5`]), JSON.stringify(key));
      await link.close();
    }
  });
});

describe('what is said', () => {
  // A warning that the exact check brings a moment later joins the result.
  const changes = [
    { name: 'a Depth typed', fragment: '#Type=2&Count=3&Depth=100', change: (page) => page.fill('#depth', '120'),
      said: /^It prints [\d.]+ × [\d.]+ × [\d.]+ mm, volume [\d.]+ mm³\. With Count 3 the shell's inner and outer walls cross at Depth 120/ },
    { name: 'a variation used from the keyboard', fragment: '#Type=2&Count=3&Depth=110', change: async (page) => {
      await page.focus('#depth');
      await settled(page);
      await page.getByRole('button', { name: 'Depth 120' }).focus();
      await page.keyboard.press('Enter');
    }, said: /^Depth 120\. The focused picture is now Depth 110, the value before\. It prints .*\. With Count 3 the shell's inner and outer walls cross at Depth 120/ },
  ];
  for (const c of changes)
    test(`${c.name}: the result and the warning are said together`, async () => {
      const page = await open(c.fragment);
      await checked(page);
      await c.change(page);
      assert.match(await announced(page, /walls cross/), c.said);
      await page.close();
    });

  test('only the message line and the announcement are live; a typed value\'s note is said once, with the result', async () => {
    const page = await open('#Type=1&Count=3');
    const live = await page.$$eval('output, [role=status], [role=alert], [role=log], [aria-live]', (all) => all.map((e) => e.id));
    assert.deepEqual(live.sort(), ['announce', 'message']);
    await page.evaluate(() => {
      window.said = [];
      new MutationObserver(() => window.said.push(document.getElementById('announce').textContent))
        .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
    });
    await page.focus('#count');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('x1y2z3', { delay: 150 });
    await announced(page, /It prints/);
    await page.waitForTimeout(900);
    const said = await page.evaluate(() => window.said);
    assert.equal(said.length, 1, JSON.stringify(said));
    assert.match(said[0], /^The module's default 1 is used: 'x1y2z3' is not an integer\. It prints /);
    await page.close();
  });

  // What the message line says is not said again in the announcement.
  const actions = [
    ['Pin', (page) => page.click('#pin')],
    ['a preset', (page) => page.selectOption('#preset', 'b2')],
    ['Reset all', (page) => page.click('#reset-all')],
    ['Use of a pin', (page) => page.getByRole('button', { name: 'Use pin 1', exact: true }).click()],
  ];
  for (const [name, act] of actions)
    test(`${name} is said once`, async () => {
      const page = await open('#Type=3&Count=5&pin=Type%3D2');
      await page.waitForTimeout(800);  // the opening's announcement is past
      await act(page);
      const message = await expectText(page, '#message', (m) => assert.notEqual(m, ''));
      assert.match(await announced(page, /It prints/), /^It prints/, `the message line says '${message}'`);
      await page.close();
    });
});

describe('focus and look', () => {
  test('the drop hint, shown while a file is dragged over the page, is in a landmark', async () => {
    const page = await open();
    await page.evaluate(() => document.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true })));
    await eventually(() => page.isVisible('#drop-hint'), true);
    await axe(page, 'a file dragged over the page');
    await page.close();
  });

  test('on a phone no focused control is under the view at the top', async () => {
    const page = await open('', { width: 360, height: 740 });
    await page.focus('#save-ini');
    const hidden = [];
    for (let n = 0; n < 25; ++n) {
      await page.keyboard.press('Shift+Tab');
      const under = await page.evaluate(() => {
        const focused = document.activeElement;
        if (focused.closest('#view-panel')) return null;
        const box = (focused.type === 'file' ? focused.closest('label') : focused).getBoundingClientRect();
        const panel = document.getElementById('view-panel').getBoundingClientRect();
        return box.top < panel.bottom - 1 ? `${focused.id || focused.getAttribute('aria-label')} at ${box.top | 0}, the view to ${panel.bottom | 0}` : null;
      });
      if (under) hidden.push(under);
    }
    assert.deepEqual(hidden, []);
    await page.close();
  });

  for (const scheme of ['light', 'dark'])
    test(`the mark of a faulty shape's picture is readable (${scheme})`, async () => {
      const page = await open('#Type=2&Count=3&Depth=120');
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction(() => {
        const strip = document.getElementById('variations');
        return Number(strip.dataset.marked) === strip.children.length;
      });
      const [colour, background] = await page.locator('#variations .mark', { hasText: '!' }).first().evaluate((e) => {
        const parse = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
        return [parse(getComputedStyle(e).color), parse(getComputedStyle(e).backgroundColor)];
      });
      assert.ok(contrast(colour, background) >= 4.5, `${contrast(colour, background).toFixed(2)}:1`);
      await page.close();
    });
});

describe('words', () => {
  // Lengths that nothing prints, or that read two ways, are refused with a note.
  const lengths = [
    ['#height-mm', '1e308', /^1e\+308 mm is beyond anything a printer makes: give a height from 0\.001 mm to 1000000 mm \(1 km\)\. The downloads fit a 40 mm cube, as with the field empty\.$/],
    ['#height-mm', '1e-300', /^1e-300 mm is beyond anything a printer makes/],
    ['#height-mm', '1,000', /^'1,000' could be read two ways: write 1000, or 1\.000 with '\.' before the decimals\./],
    ['#bed-width', '1e308', /^Give the bed's width, depth and height in millimetres\. 1e\+308 mm is beyond anything a printer makes: give a side/],
  ];
  for (const [field, text, note] of lengths)
    test(`${text} in ${field} is not taken`, async () => {
      const page = await open('#Type=1&Count=3&Depth=32');
      if (field.startsWith('#bed')) {
        await page.getByLabel('Print bed', { exact: true }).selectOption('custom');
        for (const side of ['#bed-depth', '#bed-height']) await page.fill(side, '200');
      }
      await page.fill(field, text);
      await expectText(page, field === '#height-mm' ? '#height-note' : '#bed-note', note);
      assert.equal(await page.textContent('#print-size'), 'The download prints 35.4 × 37.2 × 40.0 mm.');
      assert.equal(await page.textContent('#bed-verdict'), '');
      await page.close();
    });

  test('Depth 1e20: eight pictures of eight shapes, none the current one', async () => {
    const page = await open('#Count=1&Depth=1e20');
    await page.focus('#depth');
    await expectText(page, '#variations-title', 'Variations of Depth');
    const labels = await eventually(() => page.$$eval('#variations button', (bs) => bs.map((b) => b.getAttribute('aria-label'))),
      (all) => {
        assert.ok(all.every((l) => l.startsWith('Depth ')), all.join(', '));
        assert.equal(new Set(all).size, 8, all.join(', '));
      });
    assert.ok(!labels.includes('Depth 100000000000000000000'), labels.join(', '));
    await eventually(() => page.$$eval('#variations canvas', (cs) => cs.map((c) => c.toDataURL())),
      (pictures) => assert.equal(new Set(pictures).size, 8, 'pictures alike'));
    await page.close();
  });

  test('counts and sizes read as a person writes them', async (t) => {
    const page = await open('#Type=1&x=1');
    t.after(() => clearStore(page).then(() => page.close()));
    assert.equal(await page.textContent('#message'), 'The link holds 1 part that is not settings; it was ignored.');
    // Storage that takes nothing more: the size asked for, in kilobytes.
    await page.evaluate(() => {
      Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    });
    await page.click('#save-preset');
    await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('Mine');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('message').classList.contains('error'));
    await expectText(page, '#message', /^The preset would need 1 KB of this browser's storage/);
  });

  test('pins in a link that hold no setting are left out, and said so', async () => {
    const cases = [
      { pins: ['{}', '', 'Type=9', 'height=abc'], kept: ['Pin 1'],
        said: 'The link holds 3 pins with no setting the page reads; they were left out.' },
      { pins: ['Count=2&zz=1'], kept: ['Pin 1'], said: 'The link holds 1 part that is not settings; it was ignored.' },
      { pins: ['zz', 'Count=2'], kept: ['Pin 1'], said: 'The link holds 1 pin with no setting the page reads; it was left out.' },
    ];
    for (const c of cases) {
      const page = await open(`#Type=1${c.pins.map((p) => `&pin=${encodeURIComponent(p)}`).join('')}`);
      assert.equal(await page.textContent('#message'), c.said, c.pins.join(' | '));
      assert.deepEqual(await page.$$eval('#compare thead th', (ths) => ths.slice(1).map((th) => th.textContent)), c.kept);
      await page.close();
    }
  });

  test("stored names that look like none or like the page's own are quoted, and a note's number agrees", async (t) => {
    const page = await open();
    t.after(() => clearStore(page).then(() => page.close()));
    const stores = [
      { store: { '': { Type: '2' }, '   ': { Type: '3' }, 'Custom (changed)': { Type: '1' }, 'Example: ring': { Type: '0' },
        odd: 5 }, shown: ["''", "'   '", "'Custom (changed)'", "'Example: ring'"],
        note: "One stored preset was skipped: 'odd' is not a set of values. It stays stored as it is." },
      { store: { odd: 5, even: 6, fine: { Type: '1' } }, shown: ['fine'],
        note: "2 stored presets were skipped: 'odd' is not a set of values; 'even' is not a set of values. They stay stored as they are." },
    ];
    for (const c of stores) {
      await page.evaluate((s) => localStorage.setItem('lobra-presets', s), JSON.stringify(c.store));
      await page.reload();
      await ready(page);
      const options = await page.$$eval('#preset option', (os) => os.filter((o) => o.value.startsWith('u:')).map((o) => o.textContent));
      assert.deepEqual(options, c.shown);
      assert.equal(await page.textContent('#preset-note'), c.note);
    }
  });

  test('the Height help says of lobra --height only what it takes', async () => {
    const page = await open();
    const help = await page.textContent('#height-help');
    const about = help.split('. ').find((s) => s.includes('lobra --height'));
    for (const text of ['40 mm', '4 cm', '1.5 in']) {
      const run = spawnSync(NATIVE, ['--height', text, '-o', join(work, 'h.stl')], { encoding: 'utf8' });
      assert.notEqual(run.status, 0, `lobra --height '${text}'`);
      assert.ok(!about.includes(text), about);
    }
    assert.equal(lobra(['--height', '40', '-o', join(work, 'h.stl')]).status, 0);
    await page.close();
  });

  test('compare names values outside a list as what they make, and marks by what they make', async () => {
    const page = await open(`#Type=7&Aspect%20rate=9&pin=${encodeURIComponent('Type=0&Aspect rate=0')}&pin=Type%3D2`);
    const rows = await page.$$eval('#compare tbody tr', (trs) => trs.slice(0, 2).map((tr) => [...tr.cells].slice(1)
      .map((td) => `${td.firstChild.textContent}${td.classList.contains('differs') ? ' *' : ''}`)));
    const [type, aspect] = description.settings;
    assert.deepEqual(rows, [
      [`Other (7): as ${type.choices[0].label}`, type.choices[0].label, `${type.choices[2].label} *`],
      [`Other (9): as ${aspect.choices[0].label}`, aspect.choices[0].label, aspect.choices[0].label],
    ]);
    await axe(page, 'compare with values outside the lists');
    await page.close();
  });
});

describe('mesh truth', () => {
  // Floats and doubles that round one shape's corners apart: the OBJ and
  // PLY files of this shell keep a sliver of the grid's own where its inner
  // wall reaches the axis, and are not sound where STL's is. The page
  // says which downloads are sound, as lobra warns of each file.
  // An empty height is the downloads' default, lobra --fit 40; 1:1 is
  // the module's size, lobra's without --height.
  for (const [height, native] of [['', ['--fit', '40']], ['40', ['--height', '40']], ['1:1', []]])
    test(`every download's mesh is checked${height ? `, at a height of ${height}` : ''}`, async () => {
      const settings = ['Type=2', 'Count=3', 'Depth=117', 'Crystallized=0'];
      const page = await open(`#${settings.join('&')}${height ? `&height=${height}` : ''}`);
      await checked(page);
      const outputs = ['stl', 'obj', 'ply', '3mf', 'glb'].map((ext) => join(work, `truth.${ext}`));
      const warned = lobra(['-q', ...settings.flatMap((s) => ['--set', s]), ...native,
        ...outputs.flatMap((o) => ['-o', o])]).stderr;
      const faulty = outputs.filter((o) => warned.includes(`'${o}': `)).map((o) => o.split('.').pop());
      assert.deepEqual(faulty, ['obj', 'ply'], warned);
      assert.equal(await page.textContent('#fact-sound'),
        'no for OBJ and PLY: it crosses, overlaps or touches itself, or is not closed; yes for STL, 3MF and glTF (GLB)');
      const words = /'[^']*truth\.obj': (.*)$/m.exec(warned)[1];
      assert.equal(await page.textContent('#fact-warnings'), `OBJ and PLY: ${words}`);
      if (!height) await axe(page, 'a shape sound in floats alone');
      await page.close();
    });

  // The downloads lobra warns of, per shape: lobra's words for each file,
  // at the page's default height.
  const warnedOf = (settings) => {
    const outputs = ['stl', 'obj', 'ply', '3mf', 'glb'].map((ext) => join(work, `sound.${ext}`));
    const warned = lobra(['-q', ...settings.flatMap((s) => ['--set', s]), '--fit', '40', ...outputs.flatMap((o) => ['-o', o])]).stderr;
    return Object.fromEntries(outputs.map((o) => [o.split('.').pop(), /'[^']*': (.*)$/m.exec(
      warned.split('\n').filter((l) => l.includes(`'${o}': `)).join('\n'))?.[1]]));
  };
  const shapes = [
    { settings: ['Type=2', 'Count=3', 'Depth=120'], sound: 'no: it crosses, overlaps or touches itself, or is not closed',
      faulty: ['stl', 'obj', 'ply', '3mf', 'glb'] },
    { settings: ['Type=2', 'Count=3', 'Depth=117', 'Crystallized=0'], faulty: ['obj', 'ply'],
      sound: 'no for OBJ and PLY: it crosses, overlaps or touches itself, or is not closed; yes for STL, 3MF and glTF (GLB)' },
    { settings: ['Type=1'], sound: 'yes', faulty: [] },
  ];

  test('the compare table says which downloads of each shape are not sound, as lobra warns of them', async () => {
    for (const c of shapes)
      assert.deepEqual(Object.entries(warnedOf(c.settings)).filter(([, w]) => w).map(([ext]) => ext), c.faulty, c.settings.join(' '));
    const [now, ...pins] = shapes.map((c) => c.settings.join('&'));
    const page = await open(`#${now}${pins.map((p) => `&pin=${encodeURIComponent(p)}`).join('')}`);
    const row = () => page.$$eval('#compare-sound td', (tds) => tds.map((td) => td.textContent));
    await page.waitForFunction(() => ![...document.querySelectorAll('#compare-sound td')].some((td) => td.textContent === 'checking…'));
    assert.deepEqual(await row(), shapes.map((c, k) => (k > 0 && c.sound !== shapes[0].sound ? `${c.sound} (differs)` : c.sound)));
    await axe(page, 'the Sound row of compare');
    await page.close();
  });

  test("a download whose mesh is not sound says so for that file, in lobra's words", async () => {
    for (const c of shapes.slice(0, 2)) {
      const page = await open(`#${c.settings.join('&')}`);
      const warned = warnedOf(c.settings);
      for (const ext of ['stl', 'obj']) {
        await page.evaluate(() => { document.getElementById('message').textContent = ''; });
        const { name } = await downloadBytes(page, `#download-${ext}`);
        await expectText(page, '#message', warned[ext] ? `${name} saved, but its mesh is not sound: ${warned[ext]}` : '');
      }
      await page.close();
    }
  });
});

test('no console error, no page error, no request', () => {
  assert.deepEqual(problems, []);
});
