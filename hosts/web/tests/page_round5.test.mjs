// The last rows of a fifth round: a link means one shape in every
// language, the keyboards of Arabic and Persian type Depth and Height,
// questions have the button that destroys nothing in focus, and the
// message line follows how a file came and what another tab did.
// Every check waits for the state it asserts.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { axe, downloadBytes, filesIn, launch, lobra, nativeSettings, open as openIn, STORE, stored, waitForDialog, waitForText, waitForUsed } from './browser.mjs';

let context;
const open = (fragment, viewport) => openIn(context, fragment, viewport);
const description = JSON.parse(lobra(['--describe']).stdout);

before(async () => {
  context = await launch();
});

const work = mkdtempSync(join(tmpdir(), 'lobra-page-round5-'));
after(async () => {
  await context?.close();
  rmSync(work, { recursive: true, force: true });
});

const fileOf = filesIn(work);

const waitForFocus = (page, label) => page.waitForFunction((l) => document.activeElement?.tagName === 'BUTTON' &&
  document.activeElement.textContent === l && document.getElementById('dialog').contains(document.activeElement), label);
const waitForClosed = (page) => page.waitForFunction(() => !document.getElementById('dialog').open);
async function withStore(sets, fragment = '') {
  const page = await open(fragment);
  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [STORE, JSON.stringify(sets)]);
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]');
  return page;
}
const clearStore = (page) => page.evaluate((key) => localStorage.removeItem(key), STORE);
// What the page hears when another tab of it writes the presets.
const otherTabStores = (page, sets) => page.evaluate(([key, text]) => {
  localStorage.setItem(key, text);
  window.dispatchEvent(new StorageEvent('storage', { key, newValue: text }));
}, [STORE, JSON.stringify(sets)]);

describe('links in every language', () => {
  // The same links in each language: a point or a comma before Depth's
  // decimals, "+" for a space, "%2B" for a plus.
  const links = [
    ['#Type=1&Aspect+rate=1&Depth=32,5', 'Type=1 Aspect rate=1 Count=1 Depth=32.5 Crystallized=1', ''],
    ['#Type=1&Aspect%20rate=1&Depth=32.5', 'Type=1 Aspect rate=1 Count=1 Depth=32.5 Crystallized=1', ''],
    ['#Type=2&Depth=-1,25e1', 'Type=2 Aspect rate=0 Count=1 Depth=-12.5 Crystallized=1', ''],
    ['#Type=1&Depth=1e%2B2', 'Type=1 Aspect rate=0 Count=1 Depth=100 Crystallized=1', ''],
    ['#Type=1&Depth=1e+2', 'Type=1 Aspect rate=0 Count=1 Depth=20 Crystallized=1', /not a number/],
  ];
  for (const locale of ['en-US', 'de-DE', 'ar-EG', 'fa'])
    test(`${locale}: a link's Depth takes a point or a comma, and + is a space`, async () => {
      const local = await launch({ locale });
      try {
        for (const [fragment, settings, note] of links) {
          const page = await openIn(local, fragment);
          await waitForUsed(page, settings);
          if (note) await waitForText(page, 'depth-note', note);
          else await page.waitForFunction(() => document.getElementById('depth-note').textContent === '');
          await page.close();
        }
        assert.equal(nativeSettings(['--set', 'Type=1', '--set', 'Aspect rate=1', '--set', 'Depth=32.5']), links[0][1]);
        // The link the page writes has %20 and a point.
        const page = await openIn(local, links[0][0]);
        await waitForUsed(page, links[0][1]);
        await page.fill('#count', '3');
        await page.waitForFunction(() => location.hash === '#Type=1&Aspect%20rate=1&Count=3&Depth=32.5');
        await page.close();
      } finally {
        await local.close();
      }
    });
});

describe('digits of the language', () => {
  // Arabic-Indic digits (ar-EG's keyboard) and Extended Arabic-Indic ones
  // (Persian's), with the language's separator or a point.
  const cases = [
    { locale: 'ar-EG', depths: ['\u0663\u0662\u066b\u0665', '\u0663\u0662.\u0665'], heights: ['\u0664\u066b\u0665 cm', '\u0664\u0665'] },
    { locale: 'fa', depths: ['\u06f3\u06f2\u066b\u06f5', '\u06f3\u06f2.\u06f5'], heights: ['\u06f4\u066b\u06f5 cm', '\u06f4\u06f5 mm'] },
    { locale: 'en-US', depths: ['\u0663\u0662.\u0665'], heights: ['\u06f4\u06f5'] },
  ];
  for (const c of cases)
    test(`${c.locale}: Depth and Height take ${[...c.depths, ...c.heights].join(', ')}`, async () => {
      const local = await launch({ locale: c.locale });
      try {
        const page = await openIn(local, '#Type=1');
        for (const text of c.depths) {
          await page.fill('#depth', '');
          await waitForUsed(page, 'Type=1 Aspect rate=0 Count=1 Depth=20 Crystallized=1');
          await page.fill('#depth', text);
          await waitForUsed(page, 'Type=1 Aspect rate=0 Count=1 Depth=32.5 Crystallized=1');
          await page.waitForFunction(() => document.getElementById('depth-note').textContent === '');
          // The field keeps the digits as typed.
          await page.waitForFunction((t) => document.getElementById('depth').value === t, text);
        }
        for (const text of c.heights) {
          await page.fill('#height-mm', '');
          await waitForText(page, 'print-size', /× 40\.0 mm\.$/);
          await page.fill('#height-mm', text);
          await waitForText(page, 'print-size', /× 45\.0 mm\.$/);
          await page.waitForFunction(() => document.getElementById('height-note').textContent === '');
        }
        // The module's own size in the keyboard's digits.
        await page.fill('#height-mm', c.locale === 'fa' ? '\u06f1:\u06f1' : '\u0661:\u0661');
        await waitForText(page, 'print-size', /: set a height to make it larger\.$/);
        await page.waitForFunction(() => location.hash.endsWith('&height=1:1'));
        // Digits in a text that is no number are left as typed, for its note.
        await page.fill('#depth', '\u0663\u0662x');
        await waitForText(page, 'depth-note', /\S/);
        await page.close();
      } finally {
        await local.close();
      }
    });
});

describe('Count and links in the digits of the language', () => {
  // The same links in each language: Count in the keyboards' digits, Depth
  // with the Arabic decimal separator as ar-EG and fa write it, and a
  // Height with a comma before its decimals, as Depth's "1,000" is 1.
  const links = [
    ['#Type=1&Count=\u0663&Depth=\u0663\u0662\u066b\u0665', 'Type=1 Aspect rate=0 Count=3 Depth=32.5 Crystallized=1'],
    ['#Type=1&Count=\u06f4&Depth=\u06f3\u06f2,\u06f5', 'Type=1 Aspect rate=0 Count=4 Depth=32.5 Crystallized=1'],
    ['#Type=1&Depth=32%D9%AB5', 'Type=1 Aspect rate=0 Count=1 Depth=32.5 Crystallized=1'],
    ['#Type=1&Depth=1,000&Height=1,000', 'Type=1 Aspect rate=0 Count=1 Depth=1 Crystallized=1', / × 1\.0 mm\.$/],
    ['#Type=1&Height=4%D9%AB5%20cm', 'Type=1 Aspect rate=0 Count=1 Depth=20 Crystallized=1', / × 45\.0 mm\.$/],
  ];
  for (const locale of ['en-US', 'de-DE', 'ar-EG', 'fa'])
    test(`${locale}: Count takes the keyboard's digits, typed or in a link, and a link reads alike`, async () => {
      const local = await launch({ locale });
      try {
        for (const [fragment, settings, size] of links) {
          const page = await openIn(local, fragment);
          await waitForUsed(page, settings);
          await page.waitForFunction(() => ['count-note', 'depth-note', 'height-note']
            .every((id) => document.getElementById(id).textContent === ''));
          if (size) await waitForText(page, 'print-size', size);
          await page.close();
        }
        const page = await openIn(local, '#Type=1');
        for (const [text, count, link] of [['\u0663', 3, '3'], ['\u06f4', 4, '4'], ['\u0661\u0662', 12, '12'], ['+\u0665', 5, '%2B5']]) {
          await page.fill('#count', text);
          await waitForUsed(page, `Type=1 Aspect rate=0 Count=${count} Depth=20 Crystallized=1`);
          await page.waitForFunction(() => document.getElementById('count-note').textContent === '');
          // The field keeps the digits as typed; the link has the module's.
          await page.waitForFunction((t) => document.getElementById('count').value === t, text);
          await page.waitForFunction((l) => location.hash === `#Type=1&Count=${l}`, link);
        }
        // Digits in a text that is no integer are left as typed, for its note.
        await page.fill('#count', '\u0663\u066b\u0665');
        await waitForText(page, 'count-note', /is not an integer/);
        await page.close();
      } finally {
        await local.close();
      }
    });
});

describe('questions', () => {
  // The questions that could destroy something: the button in focus is the
  // one that destroys nothing, so Enter pressed unread loses nothing.
  const questions = [
    { name: 'Replace the preset?', safe: 'Cancel',
      ask: async (page) => {
        await page.click('#save-preset');
        await waitForDialog(page, 'Save preset');
        await page.fill('#dialog-field', 'Mine');
        await page.keyboard.press('Enter');
      } },
    { name: 'Delete the preset?', safe: 'Cancel',
      ask: async (page) => {
        await page.selectOption('#preset', 'u:Mine');
        await page.waitForFunction(() => !document.getElementById('delete-preset').disabled);
        await page.click('#delete-preset');
      } },
    { name: 'Replace presets?', safe: 'Keep both',
      ask: (page) => page.setInputFiles('#import-presets',
        fileOf(JSON.stringify({ parameterSets: { Mine: { Type: '3' } }, fileFormatVersion: '1' }), 'clash.json')) },
    { name: 'Open a large file?', safe: 'Cancel',
      ask: (page) => page.setInputFiles('#open', fileOf(`[${description.section}]\nType=3\n${' '.repeat(2 << 20)}`, 'large.ini')) },
  ];
  for (const q of questions)
    test(`${q.name} has ${q.safe} in focus, and Enter there destroys nothing`, async (t) => {
      const page = await withStore({ Mine: { Type: '2' } }, '#Type=1');
      t.after(() => clearStore(page).then(() => page.close()));
      const before = await stored(page);
      await q.ask(page);
      await waitForDialog(page, q.name);
      await waitForFocus(page, q.safe);
      await axe(page, `the question '${q.name}'`);
      if (q.safe === 'Cancel') {
        const shape = await page.textContent('#fact-settings');
        await page.keyboard.press('Enter');
        await waitForClosed(page);
        assert.equal(await stored(page), before);
        await waitForUsed(page, shape);
      } else {
        // Both kept: the file's set under a name of its own.
        await page.keyboard.press('Enter');
        await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key))['Mine (2)']?.Type === '3', STORE);
        assert.equal(JSON.parse(await stored(page)).Mine.Type, '2');
      }
    });

  test('Enter in the Save dialog still saves', async (t) => {
    const page = await withStore({}, '#Type=1');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.fill('#dialog-field', 'Fresh');
    await page.keyboard.press('Enter');
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key) ?? '{}').Fresh?.Type === '1', STORE);
  });
});

describe('the Height field', () => {
  test('its hint says what the empty field does, and a phone gives it a keyboard for 1:1 and units', async () => {
    // The wire fits the 40 mm cube 1.6 mm tall: a hint of a 40 mm height
    // would be wrong by 25 times.
    const page = await open('#Type=3&Count=5&Depth=30');
    await waitForText(page, 'print-size', / × 1\.6 mm\.$/);
    assert.match(await page.getAttribute('#height-mm', 'placeholder'), /^fits a 40 mm cube/);
    // A phone's decimal or number pad has no ':' and no letters for cm or in.
    assert.ok(!['decimal', 'numeric', 'tel'].includes(await page.getAttribute('#height-mm', 'inputmode') ?? 'text'));
    await page.close();
  });
});

describe('what the floats hold at the downloads\' size', () => {
  // At Depth 5e40 the module's own size is beyond the 32-bit floats, and
  // the 40 mm cube is not: glTF, which keeps the module's size, cannot
  // hold the shape, and the STL can, as lobra --fit 40 writes it. At 1e100
  // the cube's height is too small for them, which the warnings say.
  const cases = [
    { fragment: '#Type=1&Depth=5e40', set: ['Type=1', 'Depth=5e40'], stl: true },
    { fragment: '#Type=1&Depth=1e100', set: ['Type=1', 'Depth=1e100'], stl: false },
  ];
  for (const c of cases)
    test(`${c.fragment}: the notes name the downloads that cannot hold it at their size`, async () => {
      const page = await open(c.fragment);
      await waitForText(page, 'fact-notes', /^glTF cannot hold this shape: .*beyond the 32-bit floats/);
      await page.waitForFunction(() => document.getElementById('fact-sound').textContent !== 'checking…');
      if (c.stl) {
        await page.waitForFunction(() => !/STL and 3MF cannot hold/.test(document.getElementById('fact-warnings').textContent));
        const stl = join(mkdtempSync(join(work, 'fit-')), 'fit.stl');
        lobra(['-q', ...c.set.flatMap((s) => ['--set', s]), '--fit', '40', '-o', stl]);
        assert.ok((await downloadBytes(page, '#download-stl')).bytes.equals(readFileSync(stl)), 'the STL is lobra --fit 40');
      } else {
        await waitForText(page, 'fact-warnings', /^STL and 3MF cannot hold the shape at this size: .*too small/);
      }
      // At the module's own size none of the three holds it.
      await page.fill('#height-mm', '1:1');
      await waitForText(page, 'fact-notes', /^STL, 3MF and glTF cannot hold this shape: /);
      await page.close();
    });
});

describe('the message line', () => {
  // A file is read after it came, a while for a large one: a question
  // opened meanwhile keeps it out, and the words say to do again what the
  // user did.
  for (const [how, again] of [['drop', 'drop'], ['Open button', 'open']])
    test(`a file from the ${how} read while a question is open says to ${again} it again`, async (t) => {
      const page = await withStore({}, '#Type=1&Count=3');
      t.after(() => clearStore(page).then(() => page.close()));
      await page.evaluate(([section, dropped]) => {
        const file = new File([`[${section}]\nType=3\n`], 'slow.ini', { type: 'text/plain' });
        const bytes = file.arrayBuffer();
        file.arrayBuffer = () => new Promise((resolve) => { window.finishReading = () => resolve(bytes); });
        if (dropped) {
          const event = new Event('drop', { bubbles: true, cancelable: true });
          Object.defineProperty(event, 'dataTransfer', { value: { files: [file], items: [] } });
          document.body.dispatchEvent(event);
        } else {
          const input = document.getElementById('open');
          Object.defineProperty(input, 'files', { value: [file], configurable: true });
          input.dispatchEvent(new Event('change', { bubbles: true }));
        }
      }, [description.section, how === 'drop']);
      await page.waitForFunction(() => typeof window.finishReading === 'function');
      await page.click('#save-preset');
      await waitForDialog(page, 'Save preset');
      await page.evaluate(() => window.finishReading());
      await waitForText(page, 'message', new RegExp(`^slow\\.ini was not opened: a question is open\\. Answer it, then ${again} the file again\\.$`));
      await page.keyboard.press('Escape');
      await waitForClosed(page);
      await waitForUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1');
    });

  // Words about a preset of the user's that another tab then renames or
  // deletes give way to what became of it; other words stay.
  const changes = [
    { name: 'a rename, then another tab renames it', said: "The preset 'A' is now 'B'.",
      act: async (page) => {
        await page.selectOption('#preset', 'u:A');
        await page.waitForFunction(() => !document.getElementById('rename-preset').disabled);
        await page.click('#rename-preset');
        await waitForDialog(page, 'Rename preset');
        await page.fill('#dialog-field', 'B');
        await page.keyboard.press('Enter');
      },
      other: { C: { Type: '2' } }, now: /^The preset 'B' is no longer stored in this browser: another tab of this page renamed or deleted it\.$/ },
    { name: 'a save, then another tab deletes it', said: "Saved as the preset 'New', in this browser.",
      act: async (page) => {
        await page.click('#save-preset');
        await waitForDialog(page, 'Save preset');
        await page.fill('#dialog-field', 'New');
        await page.keyboard.press('Enter');
      },
      other: { A: { Type: '2' } }, now: /^The preset 'New' is no longer stored/ },
    { name: 'a preset chosen, then another tab deletes it', said: "Preset 'A'.",
      act: (page) => page.selectOption('#preset', 'u:A'),
      other: {}, now: /^The preset 'A' is no longer stored/ },
    { name: 'a save, then another tab saves another', said: "Saved as the preset 'New', in this browser.",
      act: async (page) => {
        await page.click('#save-preset');
        await waitForDialog(page, 'Save preset');
        await page.fill('#dialog-field', 'New');
        await page.keyboard.press('Enter');
      },
      other: { A: { Type: '2' }, New: { Type: '1' }, Theirs: { Type: '3' } }, now: null },
  ];
  for (const c of changes)
    test(`${c.name}: the message follows`, async (t) => {
      const page = await withStore({ A: { Type: '2' } }, '#Type=1');
      t.after(() => clearStore(page).then(() => page.close()));
      await c.act(page);
      await page.waitForFunction((s) => document.getElementById('message').textContent === s, c.said);
      await otherTabStores(page, c.other);
      // The list follows the store first; the message then.
      await page.waitForFunction((names) => [...document.getElementById('preset').options]
        .filter((o) => o.value.startsWith('u:')).map((o) => o.value.slice(2)).join('\n') === names,
      Object.keys(c.other).join('\n'));
      if (c.now) await waitForText(page, 'message', c.now);
      else assert.equal(await page.textContent('#message'), c.said);
    });
});
