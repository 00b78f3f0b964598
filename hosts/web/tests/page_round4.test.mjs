// What a maker who uses web customizers every week, then a hostile one,
// found in a fourth round: presets hold what was on screen when the user
// confirmed, nothing changes behind a question, a value reads as lobra
// reads it, and what the page says is short and said once.
// Every check waits for the state it asserts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { axe, downloadBytes, filesIn, eventually, launch, lobra, NATIVE, open as openIn, problems, URL_BASE, STORE, stored, waitForDialog, waitForText, waitForUsed } from './browser.mjs';

let context;
const open = (fragment, viewport) => openIn(context, fragment, viewport);
const description = JSON.parse(lobra(['--describe']).stdout);

before(async () => {
  context = await launch();
});

after(async () => {
  await context?.close();
  rmSync(work, { recursive: true, force: true });
});

const work = mkdtempSync(join(tmpdir(), 'lobra-page-round4-'));
const fileOf = filesIn(work);

// A page on a fresh store of these sets.
async function withStore(sets, fragment = '') {
  const page = await open(fragment);
  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [STORE, JSON.stringify(sets)]);
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]');
  return page;
}
const clearStore = (page) => page.evaluate((key) => localStorage.removeItem(key), STORE);

describe('questions', () => {
  // The user confirms, and the same script moves Count before the dialog's
  // close event can run: the preset holds what was on screen at the confirm.
  const confirmThenChange = (page) => page.evaluate(() => {
    document.getElementById('dialog-form').requestSubmit();
    const count = document.getElementById('count');
    count.value = '9';
    count.dispatchEvent(new Event('input', { bubbles: true }));
  });

  test('a preset saved with Enter holds the shape on screen when the user confirmed', async (t) => {
    const page = await withStore({}, '#Type=1&Count=3');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.fill('#dialog-field', 'Mine');
    await confirmThenChange(page);
    await page.waitForFunction((key) => (localStorage.getItem(key) ?? '').includes('Mine'), STORE);
    assert.equal(JSON.parse(await stored(page)).Mine.Count, '3');
    await waitForUsed(page, 'Type=1 Aspect rate=0 Count=9 Depth=20 Crystallized=1');
  });

  test('a preset replaced holds the shape on screen when the user said Replace', async (t) => {
    const page = await withStore({ Mine: { Type: '2', Count: '5' } }, '#Type=1&Count=3');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.fill('#dialog-field', 'Mine');
    await page.keyboard.press('Enter');
    await waitForDialog(page, 'Replace the preset?');
    await confirmThenChange(page);
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).Mine.Type === '1', STORE);
    assert.equal(JSON.parse(await stored(page)).Mine.Count, '3');
  });

  test('Back while a question is open changes nothing behind it; the entry shows once it is answered', async (t) => {
    const page = await withStore({}, '#Type=1&Count=3');
    t.after(() => clearStore(page).then(() => page.close()));
    await page.selectOption('#type', '2');
    await waitForUsed(page, 'Type=2 Aspect rate=0 Count=3 Depth=20 Crystallized=1');
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.fill('#dialog-field', 'Mine');
    await page.evaluate(() => history.back());
    await page.waitForFunction(() => location.hash === '#Type=1&Count=3');
    await page.keyboard.press('Enter');
    await page.waitForFunction((key) => (localStorage.getItem(key) ?? '').includes('Mine'), STORE);
    assert.equal(JSON.parse(await stored(page)).Mine.Type, '2');
    await waitForUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1');
  });

  test('a file dropped while a question is open changes nothing behind it, and says why', async (t) => {
    const page = await withStore({}, '#Type=1&Count=3');
    t.after(() => clearStore(page).then(() => page.close()));
    const before = 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1';
    await waitForUsed(page, before);
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.fill('#dialog-field', 'Mine');
    await page.evaluate((section) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([`[${section}]\r\nType=3\r\nCount=7\r\n`], 'other.ini', { type: 'text/plain' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, description.section);
    await waitForText(page, 'message', /^other\.ini was not opened: a question is open\./);
    await page.keyboard.press('Enter');
    await page.waitForFunction((key) => (localStorage.getItem(key) ?? '').includes('Mine'), STORE);
    assert.deepEqual(JSON.parse(await stored(page)).Mine, { Type: '1', 'Aspect rate': '', Count: '3', Depth: '', Crystallized: '' });
    await waitForUsed(page, before);
  });

  // Another tab deletes the preset while this one asks; its storage event
  // may come after the user's answer, so the store itself is changed here.
  for (const action of ['rename', 'delete'])
    test(`${action === 'rename' ? 'Rename' : 'Delete'} confirmed after another tab deleted the preset says so and stores nothing`, async (t) => {
      const page = await withStore({ Same: { Type: '2' } }, '#Type=2');
      t.after(() => clearStore(page).then(() => page.close()));
      await page.waitForFunction(() => document.getElementById('preset').value === 'u:Same');
      await page.click(`#${action}-preset`);
      await waitForDialog(page, action === 'rename' ? 'Rename preset' : 'Delete the preset?');
      if (action === 'rename') await page.fill('#dialog-field', 'Renamed');
      await page.evaluate((key) => localStorage.setItem(key, '{}'), STORE);
      if (action === 'rename') await page.keyboard.press('Enter');
      else await page.getByRole('button', { name: 'Delete', exact: true }).click();
      await waitForText(page, 'message', /^The preset 'Same' is no longer stored in this browser \(another tab/);
      assert.equal(await stored(page), '{}');
      await page.waitForFunction(() => ![...document.getElementById('preset').options].some((o) => o.value.startsWith('u:')));
    });
});

describe('drops', () => {
  const dropFiles = (page, files, folder = false) => page.evaluate(({ files, folder }) => {
    const list = files.map(([name, text]) => new File([text], name, { type: 'text/plain' }));
    const event = new Event('drop', { bubbles: true, cancelable: true });
    // A folder is dropped as an entry that is a directory; a synthetic
    // DataTransfer cannot hold one.
    Object.defineProperty(event, 'dataTransfer', { value: { files: list,
      items: list.map((f) => ({ webkitGetAsEntry: () => ({ name: f.name, isDirectory: folder }) })) } });
    document.body.dispatchEvent(event);
  }, { files, folder });

  test('of two dropped files the first is opened, and the other said', async () => {
    const page = await open('#Type=1');
    await dropFiles(page, [['a.ini', `[${description.section}]\nCount=4\n`], ['b.ini', `[${description.section}]\nCount=6\n`]]);
    await waitForText(page, 'message', /^a\.ini: 1 of 5 settings read, as the module reads them\. Only one file is opened at a time: the other one was not\.$/);
    await waitForUsed(page, 'Type=0 Aspect rate=0 Count=4 Depth=20 Crystallized=1');
    await page.close();
  });

  // A file is read after the drop, a while for a large one: a question
  // opened meanwhile keeps the shape behind it as it was.
  test('a file whose reading ends while a question is open changes nothing behind it', async (t) => {
    const page = await withStore({}, '#Type=1&Count=3');
    t.after(() => clearStore(page).then(() => page.close()));
    const before = 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1';
    await waitForUsed(page, before);
    await page.evaluate((section) => {
      const file = new File([`[${section}]\nType=3\nCount=7\n`], 'slow.ini', { type: 'text/plain' });
      const bytes = file.arrayBuffer();
      file.arrayBuffer = () => new Promise((resolve) => { window.finishReading = () => resolve(bytes); });
      const event = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { files: [file], items: [] } });
      document.body.dispatchEvent(event);
    }, description.section);
    await page.waitForFunction(() => typeof window.finishReading === 'function');
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.evaluate(() => window.finishReading());
    await waitForText(page, 'message', /^slow\.ini was not opened: a question is open\. Answer it, then drop the file again\.$/);
    await page.fill('#dialog-field', 'Mine');
    await page.keyboard.press('Enter');
    await page.waitForFunction((key) => (localStorage.getItem(key) ?? '').includes('Mine'), STORE);
    assert.equal(JSON.parse(await stored(page)).Mine.Count, '3');
    await waitForUsed(page, before);
  });

  // The user types in Count, then the shape changes from elsewhere while
  // the focus stays there: the field shows the new value, not the old text.
  for (const how of ['a dropped file', 'Back'])
    test(`the focused field shows what ${how} set`, async () => {
      const page = await open('#Type=1');
      await page.focus('#count');
      await page.keyboard.type('4');
      await page.waitForFunction(() => location.hash === '#Type=1&Count=4');
      if (how === 'Back') await page.goBack();
      else await dropFiles(page, [['six.ini', `[${description.section}]\nType=1\nCount=6\n`]]);
      await waitForUsed(page, `Type=1 Aspect rate=0 Count=${how === 'Back' ? 1 : 6} Depth=20 Crystallized=1`);
      await page.waitForFunction((text) => document.getElementById('count').value === text, how === 'Back' ? '' : '6');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'count');
      await page.close();
    });

  test('a dropped folder is said to be one', async () => {
    const page = await open('#Type=1');
    await dropFiles(page, [['shapes', '']], true);
    await waitForText(page, 'message', /^shapes is a folder: drop one settings file \(INI\) from it\.$/);
    await waitForUsed(page, 'Type=1 Aspect rate=0 Count=1 Depth=20 Crystallized=1');
    await page.close();
  });
});

describe('import', () => {
  test('presets exported and imported again add nothing', async (t) => {
    const page = await withStore({ Mine: { Type: '2', Count: '4', height: '40' } });
    t.after(() => clearStore(page).then(() => page.close()));
    const before = await stored(page);
    const { name, bytes } = await downloadBytes(page, '#export-presets');
    await page.setInputFiles('#import-presets', fileOf(bytes, name));
    await waitForText(page, 'message', /^lobra-presets\.json: nothing to import, every preset in it is here already/);
    assert.equal(await stored(page), before);
    // One new set among them is imported, the others are said.
    const file = JSON.parse(bytes);
    file.parameterSets.New = { Type: '3' };
    await page.setInputFiles('#import-presets', fileOf(JSON.stringify(file), 'more.json'));
    await waitForText(page, 'message', /^more\.json: 1 preset imported\. 5 others are here already, with the same settings\.$/);
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))), ['Mine', 'New']);
  });

  // Another tab saves a preset while this one asks about a clash; its
  // storage event may come after the answer, so the store is changed here.
  test('an import confirmed after another tab saved a preset keeps that preset', async (t) => {
    const page = await withStore({ Mine: { Type: '2' } });
    t.after(() => clearStore(page).then(() => page.close()));
    const text = JSON.stringify({ parameterSets: { Mine: { Type: '3' } }, fileFormatVersion: '1' });
    await page.setInputFiles('#import-presets', fileOf(text, 'clash.json'));
    await waitForDialog(page, 'Replace presets?');
    await page.evaluate((key) => localStorage.setItem(key, JSON.stringify({ Mine: { Type: '2' }, Theirs: { Type: '1' } })), STORE);
    await page.getByRole('button', { name: 'Replace them', exact: true }).click();
    await waitForText(page, 'message', /^clash\.json: 1 preset imported\.$/);
    const sets = JSON.parse(await stored(page));
    assert.deepEqual(Object.keys(sets).sort(), ['Mine', 'Theirs']);
    assert.equal(sets.Mine.Type, '3');
    await page.waitForFunction(() => [...document.getElementById('preset').options].some((o) => o.value === 'u:Theirs'));
  });

  // A presets file is read after it is chosen: a question opened meanwhile
  // is left to the user, and the file is not imported behind it.
  test('a presets file whose reading ends while a question is open is not imported', async (t) => {
    const page = await withStore({});
    t.after(() => clearStore(page).then(() => page.close()));
    await page.evaluate(() => {
      const input = document.getElementById('import-presets');
      const file = new File([JSON.stringify({ parameterSets: { Theirs: { Type: '1' } }, fileFormatVersion: '1' })], 'slow.json');
      // The page reads the file's bytes, no more than lobra -p reads.
      const bytes = file.arrayBuffer();
      file.slice = () => ({ arrayBuffer: () => new Promise((resolve) => { window.finishReading = () => resolve(bytes); }) });
      Object.defineProperty(input, 'files', { value: [file], configurable: true });
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.waitForFunction(() => typeof window.finishReading === 'function');
    await page.click('#save-preset');
    await waitForDialog(page, 'Save preset');
    await page.evaluate(() => window.finishReading());
    await waitForText(page, 'message', /^slow\.json was not imported: a question is open\. Answer it, then import the file again\.$/);
    await page.fill('#dialog-field', 'Mine');
    await page.keyboard.press('Enter');
    await page.waitForFunction((key) => (localStorage.getItem(key) ?? '').includes('Mine'), STORE);
    assert.deepEqual(Object.keys(JSON.parse(await stored(page))), ['Mine']);
  });

  const names = [['empty', '', /one has an empty name/], ['blank', '   ', /one has a blank name/],
    ['long', 'n'.repeat(101), /has a name of 101 characters, more than 100/]];
  for (const [what, name, why] of names)
    test(`a file with a set of ${what} name, which Save refuses, is not imported`, async (t) => {
      const page = await withStore({});
      t.after(() => clearStore(page).then(() => page.close()));
      const text = JSON.stringify({ parameterSets: { [name]: { Type: '1' }, Good: { Type: '2' } }, fileFormatVersion: '1' });
      await page.setInputFiles('#import-presets', fileOf(text, 'names.json'));
      await waitForText(page, 'message', /^names\.json: cannot be imported: /);
      assert.match(await page.textContent('#message'), why);
      assert.equal(await stored(page), '{}');
    });
});

describe('what is said', () => {
  // Records every text of the announcement from now on.
  const record = (page) => page.evaluate(() => {
    window.said = [];
    new MutationObserver(() => window.said.push(document.getElementById('announce').textContent.trim()))
      .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
  });
  const saidSoFar = (page, pattern) => page.waitForFunction((source) => window.said.some((t) => new RegExp(source).test(t)),
    pattern.source).then(() => page.evaluate(() => window.said));

  test('an unsound shape is said in a few words, its fault once, and not again after Pin', async () => {
    const page = await open('#Type=1');
    await record(page);
    await page.fill('#depth', '300');
    const [said] = await saidSoFar(page, /valleys reach across/);
    assert.equal(said.match(/valleys reach across/g).length, 1, said);
    assert.ok(said.split(/\s+/).length <= 40, `${said.split(/\s+/).length} words: ${said}`);
    // Pin makes no new shape: the message line says it, the announcement
    // does not. The next new shape is the next thing announced.
    await page.click('#pin');
    await waitForText(page, 'message', /^Pinned as pin 1/);
    await page.fill('#count', '2');
    await page.waitForFunction(() => window.said.some((t) => t !== window.said[0]));
    const all = await page.evaluate(() => window.said);
    assert.equal(all.length, 2, JSON.stringify(all));
    await page.close();
  });

  test('a link that leaves settings out gives no note for them; one the user empties does', async () => {
    const page = await open('#Type=1&Count=3');
    await waitForUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1');
    const notes = () => page.$$eval('#settings-fields .note', (all) => all.map((n) => n.textContent));
    assert.deepEqual(await notes(), description.settings.map(() => ''));
    await page.fill('#count', '');
    await waitForText(page, 'count-note', /^No value: the module's default 1 is used\.$/);
    assert.deepEqual((await notes()).filter((n) => n !== ''), ["No value: the module's default 1 is used."]);
    await axe(page, 'a link with some settings');
    await page.close();
  });
});

describe('screens', () => {
  // How much of the 3D view is in the window, and whether the focused
  // control is in it and not under anything.
  const inSight = () => {
    const r = document.getElementById('view').getBoundingClientRect();
    const w = Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0));
    const h = Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
    const f = document.activeElement.getBoundingClientRect();
    const x = (f.left + f.right) / 2, y = (f.top + f.bottom) / 2;
    const seen = y > 0 && y < innerHeight && document.elementFromPoint(x, y) === document.activeElement;
    return { view: (w * h) / (r.width * r.height), seen };
  };
  for (const viewport of [{ width: 844, height: 390 }, { width: 1024, height: 600 }])
    for (const id of ['depth', 'preset', 'height-mm'])
      test(`at ${viewport.width}×${viewport.height} the view stays in sight while #${id} is edited`, async () => {
        const page = await open('#Type=1&Count=3', viewport);
        await page.focus(`#${id}`);
        await page.waitForFunction(`(${inSight})().seen && (${inSight})().view >= 0.9`);
        await page.close();
      });

  test('at 390 px a slider takes most of the width, and a finger\'s height', async () => {
    const page = await open('#Type=1&Count=3', { width: 390, height: 844 });
    for (const id of ['count-slider', 'depth-slider']) {
      const sizes = await page.$eval(`#${id}`, (e) => ({ slider: e.getBoundingClientRect(), row: e.closest('.row').getBoundingClientRect() }));
      assert.ok(sizes.slider.width >= 0.9 * sizes.row.width, `${id}: ${sizes.slider.width} of ${sizes.row.width}`);
      assert.ok(sizes.slider.height >= 44, `${id}: ${sizes.slider.height} px tall`);
    }
    await page.close();
  });

  for (const width of [1280, 1920])
    test(`at ${width} px each choice of a list shows whole`, async () => {
      const page = await open('#Type=1', { width, height: 800 });
      const clipped = await page.$$eval('#settings-fields select', (all) => all.flatMap((select) => {
        const style = getComputedStyle(select);
        const context = document.createElement('canvas').getContext('2d');
        context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        // The room for the text: the box less its padding and the arrow.
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 24;
        return [...select.options].filter((o) => context.measureText(o.textContent).width > room)
          .map((o) => `${select.id}: ${o.textContent}`);
      }));
      assert.deepEqual(clipped, []);
      await page.close();
    });

  test('the help is a click away: closed, reached by the keyboard, and named for its setting', async () => {
    const page = await open('#Type=1&Count=3', { width: 1280, height: 800 });
    assert.equal(await page.isVisible('#count-help'), false);
    // The presets are in the first screen at 1280×800.
    const preset = await page.$eval('#preset', (e) => e.getBoundingClientRect().bottom);
    assert.ok(preset <= 800, `the presets end at ${preset} px`);
    // The field, Reset and the slider, then the help, in the order they show.
    await page.focus('#count');
    for (const id of ['reset', 'count-slider']) {
      await page.keyboard.press('Tab');
      await page.waitForFunction((id) => document.activeElement.id === id ||
        (id === 'reset' && document.activeElement.getAttribute('aria-label') === 'Reset Count'), id);
    }
    await page.keyboard.press('Tab');
    const summary = page.getByRole('group').filter({ has: page.locator('#count-help') }).locator('summary');
    await page.waitForFunction(() => document.activeElement.tagName === 'SUMMARY' &&
      document.activeElement.textContent === 'Help on Count');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('count-help').checkVisibility());
    assert.equal(await summary.count(), 1);
    // The description of the field still holds the help.
    assert.match(await page.getAttribute('#count', 'aria-describedby'), /count-help/);
    await axe(page, 'the help open');
    await page.close();
  });
});

describe('smaller', () => {
  test('a kept height on the flat wire says how wide that makes it; the default fits it in a 40 mm cube', async () => {
    const cases = [
      ['#Type=3&height=40', /^The download prints 936\.0 × 936\.0 × 40\.0 mm: the shape is flat, 23 times as wide as it is tall, so its height makes it this wide\.$/],
      ['#Type=3', /^The download prints 40\.0 × 40\.0 × 1\.7 mm\.$/],
    ];
    for (const [fragment, prints] of cases) {
      const page = await open(fragment);
      await waitForText(page, 'print-size', prints);
      await page.fill('#height-mm', '1:1');
      await waitForText(page, 'print-size', /^The download prints [\d.]+ × [\d.]+ × [\d.]+ mm: set a height to make it larger\.$/);
      await page.close();
    }
  });

  test('a slider is named by its setting alone, as the role is said after it', async () => {
    const page = await open();
    for (const s of description.settings.filter((s) => s.kind === 'integer' || s.kind === 'number')) {
      if (s.choices.length > 0) continue;
      assert.equal(await page.getByRole('slider', { name: s.key, exact: true }).count(), 1, s.key);
    }
    await page.close();
  });

  test('storage that the browser refuses is said when the page opens', async () => {
    const page = await context.newPage();
    await page.addInitScript(() => Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('The user denied storage', 'SecurityError'); },
    }));
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(URL_BASE);
    await page.waitForSelector('html[data-ready="1"]');
    await waitForText(page, 'preset-note', /^This browser does not let the page keep presets \(The user denied storage\): the examples work, saving does not\.$/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('Depth in other languages', () => {
  // Typed as lobra --vary and -p take it there: a point always, and the
  // language's own separator.
  const cases = [
    { locale: 'de-DE', texts: ['32.5', '32,5'] },
    { locale: 'ar-EG', texts: ['32.5', '32\u066b5'] },
    { locale: 'en-US', texts: ['32.5'] },
  ];
  for (const c of cases)
    test(`${c.locale}: Depth and Height take ${c.texts.join(' and ')}`, async () => {
      const local = await launch({ locale: c.locale });
      try {
        // A link's height has a point, which the field shows in the
        // language's form; it reads as the height.
        const page = await openIn(local, '#Type=1&height=4.5');
        await waitForText(page, 'print-size', /× 4\.5 mm\.$/);
        await page.waitForFunction(() => document.getElementById('height-note').textContent === '');
        for (const text of c.texts) {
          await page.fill('#depth', '');
          await page.fill('#depth', text);
          await waitForUsed(page, 'Type=1 Aspect rate=0 Count=1 Depth=32.5 Crystallized=1');
          await page.waitForFunction(() => document.getElementById('depth-note').textContent === '');
        }
        // Height takes the same texts, and a comma in every language.
        for (const text of [...c.texts, '4,5']) {
          await page.fill('#height-mm', '');
          await page.fill('#height-mm', `${text === '4,5' ? text : text.replace('32', '4')} cm`);
          await waitForText(page, 'print-size', /× 45\.0 mm\.$/);
          await page.waitForFunction(() => document.getElementById('height-note').textContent === '');
        }
      } finally {
        await local.close();
      }
    });
});

// The rows of the library's table of numbers (library_test.cpp,
// HostText.NumbersReachTheModuleInItsSeparator) that both a field and a
// command line can hold: a NUL cannot be an argument, and Arabic-Indic
// digits are the page's keyboards' own.
const kNumberRows = ['2.5', '2,5', '25', '1.5,3', '1,2,3', '1.2.3', '-2.5', '+2.5', '+-5', '+-5.5', '-+5', '--5', '-',
  '1e5', '1.5E-3', '2,5e+2', '1e', 'e5', '1e2.5', '1e999', '1.8e308', '1.5e-400', 'nan', 'inf', '-Infinity',
  '0x10', '.5', ',5', '5.', '.', '.e5', '', ' 2.5', '2.5 ', '\t2.5', '2 5', '2.5x'];

// Depth as lobra --set reads a text in de_DE.UTF-8: the value used, and
// the text the module was handed where it is no number ('' where it is).
function lobraInGerman(locales, text) {
  const env = { ...process.env, LOCPATH: locales, LC_ALL: 'de_DE.UTF-8' };
  delete env.LC_NUMERIC;
  delete env.LANG;
  const run = spawnSync(NATIVE, ['--set', `Depth=${text}`], { encoding: 'utf8', env });
  assert.equal(run.status, 0, run.stderr);
  const line = run.stderr.split('\n').find((l) => l.startsWith('settings '));
  const [, value, handed] = line.match(/ Depth=(\S+)(?: \(default(?:: '(.*)' is not a number here)?\))? Crystallized/);
  return { value, handed: handed ?? '' };
}

test('de-DE: each row of the table of numbers reads on the page as lobra --set reads it', async (t) => {
  const locales = mkdtempSync(join(work, 'locales-'));
  if (spawnSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(locales, 'de_DE.UTF-8')]).status !== 0) {
    t.skip('localedef cannot build de_DE.UTF-8 here');
    return;
  }
  const german = await launch({ locale: 'de-DE' });
  try {
    const page = await openIn(german, '#Type=0');
    const depthUsed = async () => (await page.textContent('#fact-settings')).match(/Depth=(\S+)/)[1];
    const handedOn = async () => (await page.textContent('#depth-note')).match(/^The module's default \S+ is used: '(.*)' is not a number/)?.[1] ?? '';
    for (const text of kNumberRows) {
      const expected = lobraInGerman(locales, text);
      // From a value no row has, so that each row's reading is its own.
      await page.fill('#depth', '7');
      await eventually(depthUsed, '7');
      await page.fill('#depth', text);
      await eventually(async () => ({ value: await depthUsed(), handed: await handedOn() }), expected,
        `Depth typed as [${text}]`);
    }
  } finally {
    await german.close();
  }
});

test('no console error, no page error, no request', () => {
  assert.deepEqual(problems, []);
});
