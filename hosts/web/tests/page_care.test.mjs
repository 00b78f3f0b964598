// The page treats the user's data with care, shows the real size, stays
// flat in long use and can be used by keyboard and screen reader: each
// fault once found in these, reproduced in Debian's Chromium against the
// native lobra.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  answered, axe, contrast, decodePng, downloadBytes, eventually, expectText, expectUsed, launch, lobra, nativeSettings,
  open as openIn, problems, settled, URL_BASE, used, waitForUsed,
} from './browser.mjs';

const work = mkdtempSync(join(tmpdir(), 'lobra-page-care-'));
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

const reload = async (page) => {
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]', { timeout: 20000 });
};
const presetNames = (page) => page.$$eval('#preset option', (os) => os.map((o) => o.textContent));
// What the storage holds once the page has done with the last click.
const stored = async (page) => {
  await settled(page);
  return page.evaluate(() => localStorage.getItem('lobra-presets'));
};
const sets = async (page) => JSON.parse(await stored(page));
const clearStore = (page) => page.evaluate(() => localStorage.clear());
const dialog = (page, name) => page.getByRole('dialog', { name });
const clearMessage = (page) => page.evaluate(() => { document.getElementById('message').textContent = ''; });
// What the polite live region says once a change has rested.
const announced = async (page, pattern) => {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('announce').textContent), pattern.source);
  return page.textContent('#announce');
};

describe("the user's data", () => {
  // Whatever the browser holds under the page's key, the page opens; sets it
  // cannot use are named and left stored as they were.
  const cases = [
    { name: 'a set that is null', store: '{"x":null}', listed: [], note: /'x' is not a set of values/ },
    { name: 'a string', store: '"presets"', listed: [], note: /cannot be used \(they are not a list of named sets\)/ },
    { name: 'an array', store: '[{"Type":"1"},{"Type":"2"}]', listed: [], note: /cannot be used \(they are not a list/ },
    { name: 'broken JSON', store: '{"a":', listed: [], note: /cannot be used \(they are not valid JSON\)/ },
    { name: 'good sets beside bad ones', store: '{"Good":{"Type":"2","Count":5},"bad":5,"worse":{"Type":{"n":1}},"torn":{"Count":"1\\n2"}}',
      listed: ['Good'], note: /3 stored presets were skipped: 'bad' is not a set of values; 'worse' has a value of Type that is not a text or a number; 'torn' has a line break in Count/ },
  ];
  for (const c of cases)
    test(`stored presets: ${c.name}`, async (t) => {
      const page = await open();
      await page.evaluate((s) => localStorage.setItem('lobra-presets', s), c.store);
      // Whatever happens, the next tests find no store.
      t.after(() => clearStore(page).then(() => page.close()));
      await reload(page);
      const own = (await presetNames(page)).filter((n) => n !== 'Custom (changed)' && !n.startsWith('Example: '));
      assert.deepEqual(own, c.listed);
      assert.match(await page.textContent('#preset-note'), c.note);
      // The page works: a change and a saved preset.
      await page.selectOption('#type', '3');
      await expectUsed(page, /^Type=3 /);
      await page.click('#save-preset');
      await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('New');
      await dialog(page, 'Save preset').getByRole('button', { name: 'OK' }).click();
      const now = await eventually(() => sets(page), (v) => assert.equal(v?.New?.Type, '3'));
      // Unusable sets beside usable ones stay as they were.
      if (c.listed.length) assert.deepEqual([now.bad, now.worse], [5, { Type: { n: 1 } }]);
    });

  test('replacing or deleting a preset asks first, in an accessible dialog', async () => {
    const page = await open('#Type=1&Count=3');
    const save = async (name, answer = 'Replace') => {
      const type = await page.inputValue('#type');
      await page.click('#save-preset');
      const ask = dialog(page, 'Save preset');
      await eventually(() => ask.getByRole('textbox', { name: 'Name' }).evaluate((e) => e === document.activeElement), true,
        'focus in the field');
      await ask.getByRole('textbox', { name: 'Name' }).fill(name);
      await page.keyboard.press('Enter');
      if (answer) {
        const confirm = dialog(page, 'Replace the preset?');
        await eventually(() => confirm.textContent(), new RegExp(`A preset named '${name}' exists`));
        await confirm.getByRole('button', { name: answer }).click();
      }
      // A kept set is stored before the next change is made.
      if (answer !== 'Cancel') {
        await page.waitForFunction(([n, t]) => JSON.parse(localStorage.getItem('lobra-presets') || '{}')[n]?.Type === t,
          [name, type]);
      }
      // The next change comes after the page has done with this one, as a
      // person's would.
      await answered(page, 'save-preset');
    };
    await save('Mine', null);
    await eventually(() => sets(page), (v) => assert.equal(v?.Mine?.Type, '1'));
    await page.selectOption('#type', '2');
    await save('Mine', 'Cancel');
    assert.equal((await sets(page)).Mine.Type, '1', 'cancelled: the old set stays');
    await save('Mine', 'Replace');
    await eventually(() => sets(page), (v) => assert.equal(v.Mine.Type, '2'));
    await page.selectOption('#type', '3');
    await save('Other', null);
    await eventually(async () => Object.keys(await sets(page)).sort(), ['Mine', 'Other']);
    // Renaming onto an existing name asks, and Escape cancels.
    await page.click('#rename-preset');
    await dialog(page, 'Rename preset').getByRole('textbox', { name: 'Name' }).fill('Mine');
    await page.keyboard.press('Enter');
    await dialog(page, 'Replace the preset?').waitFor();
    await axe(page, 'with a dialog open');
    await page.keyboard.press('Escape');
    await eventually(() => page.$eval('#rename-preset', (b) => b === document.activeElement), true, 'the focus is back on Rename');
    await answered(page, 'rename-preset');
    assert.deepEqual(Object.keys(await sets(page)).sort(), ['Mine', 'Other']);
    await page.click('#rename-preset');
    await dialog(page, 'Rename preset').getByRole('textbox', { name: 'Name' }).fill('Mine');
    await page.keyboard.press('Enter');
    await dialog(page, 'Replace the preset?').getByRole('button', { name: 'Replace' }).click();
    await eventually(() => sets(page), { Mine: { Type: '3', 'Aspect rate': '', Count: '3', Depth: '', Crystallized: '' } });
    // Delete asks; Cancel keeps it.
    await page.click('#delete-preset');
    await dialog(page, 'Delete the preset?').getByRole('button', { name: 'Cancel' }).click();
    await answered(page, 'delete-preset');
    assert.ok((await sets(page)).Mine);
    await page.click('#delete-preset');
    await dialog(page, 'Delete the preset?').getByRole('button', { name: 'Delete' }).click();
    await eventually(() => sets(page), {});
    await clearStore(page);
    await page.close();
  });

  test('import asks before replacing, is all or nothing, and writes once however many sets', async () => {
    const page = await open();
    await page.evaluate(() => localStorage.setItem('lobra-presets', JSON.stringify({ Keep: { Type: '2' }, 'Set 7': { Type: '0' } })));
    await reload(page);
    const file = (sets) => {
      const path = join(work, 'sets.json');
      writeFileSync(path, JSON.stringify({ parameterSets: sets, fileFormatVersion: '1' }));
      return path;
    };
    // 10,000 sets in one write to the storage, not one write a set.
    const many = Object.fromEntries(Array.from({ length: 10000 }, (_, n) => [`Set ${n}`, { Type: String(n % 4), Count: String(n % 13) }]));
    await page.evaluate(() => {
      window.writes = 0;
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (...args) {
        ++window.writes;
        return setItem.apply(this, args);
      };
    });
    await page.setInputFiles('#import-presets', file(many));
    await dialog(page, 'Replace presets?').getByRole('button', { name: 'Keep both' }).click();
    await page.waitForFunction(() => document.getElementById('message').textContent.includes('10000 presets imported'));
    assert.equal(await page.evaluate(() => window.writes), 1);
    const all = await sets(page);
    assert.equal(Object.keys(all).length, 10002);
    assert.deepEqual([all['Set 7'], all['Set 7 (2)']], [{ Type: '0' }, { Type: '3', Count: '7' }]);
    await eventually(async () => (await presetNames(page)).length, 1 + 4 + 10002);

    // One unusable set: nothing at all is imported.
    const before = await stored(page);
    await page.setInputFiles('#import-presets', file({ Fine: { Type: '1' }, Broken: [1, 2] }));
    await page.waitForFunction(() => document.getElementById('message').classList.contains('error'));
    await expectText(page, '#message', /'Broken' is not a set of values\), so none was imported/);
    assert.equal(await stored(page), before);

    // More than the browser keeps: said in plain words, nothing changed.
    await page.evaluate(() => Object.assign(document.getElementById('message'), { textContent: '', className: '' }));
    const huge = Object.fromEntries(Array.from({ length: 3000 }, (_, n) => [`Big ${n}`, { Depth: String(n).padEnd(2000, '0') }]));
    await page.setInputFiles('#import-presets', file(huge));
    await page.waitForFunction(() => document.getElementById('message').classList.contains('error'));
    await expectText(page, '#message', /would need [\d.]+ MB of this browser's storage, more than it gives this page: nothing was changed/);
    assert.equal(await stored(page), before);
    await clearStore(page);
    await page.close();
  });

  // A file that is not a settings file leaves the shape as it is.
  let noise = Buffer.alloc(4096);
  for (let n = 0, x = 12345; n < noise.length; ++n) noise[n] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  const drops = [
    ['photo.jpg', Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16]), Buffer.from('JFIF\0'), noise])],
    ['garbage.ini', noise],
    ['no-section.ini', Buffer.from('Type=1\nCount=3\n')],
    ['empty.ini', Buffer.alloc(0)],
    ['other-program.ini', Buffer.from('[Window]\nWidth=800\n')],
  ];
  for (const [name, bytes] of drops)
    test(`dropping ${name} keeps the shape`, async () => {
      const path = join(work, name);
      writeFileSync(path, bytes);
      // The module would use its defaults for every setting.
      assert.equal(nativeSettings([path]), description.settings.map((s) => `${s.key}=${s.default}`).join(' '));
      const page = await open('#Type=2&Count=5');
      const shape = await used(page);
      const drop = await page.evaluateHandle(({ data, n }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], n));
        return transfer;
      }, { data: bytes.toString('base64'), n: name });
      await page.dispatchEvent('body', 'drop', { dataTransfer: drop });
      await page.waitForFunction((n) => document.getElementById('message').textContent.startsWith(n), name);
      await expectText(page, '#message', /not a settings file .* so the shape is unchanged/);
      assert.equal(await used(page), shape);
      await clearMessage(page);
      await page.setInputFiles('#open', path);
      await page.waitForFunction((n) => document.getElementById('message').textContent.startsWith(n), name);
      await expectText(page, '#message', /not a settings file .* so the shape is unchanged/, 'by the picker');
      assert.equal(await used(page), shape, 'by the picker');
      await page.close();
    });

  test('50 MB of noise is read only when asked, and then keeps the shape too', async () => {
    const page = await open('#Type=2&Count=5');
    const shape = await used(page);
    const drop = () => page.evaluate(() => {
      const bytes = new Uint8Array(50 << 20);
      for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'noise.bin'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await drop();
    await dialog(page, 'Open a large file?').getByRole('button', { name: 'Cancel' }).click();
    await expectText(page, '#message', /noise\.bin was not opened; the shape is unchanged/);
    assert.equal(await used(page), shape);
    await drop();
    await dialog(page, 'Open a large file?').getByRole('button', { name: 'Read it' }).click();
    await page.waitForFunction(() => /not a settings file/.test(document.getElementById('message').textContent));
    assert.equal(await used(page), shape);
    await page.close();
  });
});

describe('undo and the camera', () => {
  test('Undo and Redo never leave the page, and are off where they have nothing to do', async () => {
    const page = await context.newPage();
    await page.goto('about:blank');
    const url = URL_BASE;
    await page.goto(url + '#Type=0');  // after another page, to which Undo must not go back
    await page.waitForSelector('html[data-ready="1"]');
    const first = await used(page);
    assert.ok(await page.isDisabled('#undo') && await page.isDisabled('#redo'));
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+z');
    await settled(page);
    assert.equal(page.url(), `${url}#Type=0`, 'Ctrl+Z at the first state');
    const undoRedo = async () => [await page.isDisabled('#undo'), await page.isDisabled('#redo')];
    await page.selectOption('#type', '2');
    await eventually(undoRedo, [false, true]);
    await page.click('#undo');
    await waitForUsed(page, first);
    await eventually(undoRedo, [true, false]);
    assert.match(await announced(page, /^Undone: Type 0\./), /It prints/);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await settled(page);
    assert.equal(page.url(), `${url}#Type=0`, 'Ctrl+Z after the change it undid');
    await page.keyboard.press('Control+Shift+z');
    await waitForUsed(page, first.replace('Type=0', 'Type=2'));
    await eventually(() => page.isDisabled('#redo'), true);
    await page.keyboard.press('Control+Shift+z');
    await settled(page);
    assert.match(page.url(), /#Type=2$/);
    await page.close();
  });

  test('Undo, Pin, Unpin, a typed height, a preset and an opened file keep the camera the user turned', async () => {
    const page = await open('#Type=1&Count=3');
    const camera = async () => {
      await settled(page);
      const v = (await page.getAttribute('#view', 'data-camera')).split(',').map(Number);
      const offset = [v[0] - v[3], v[1] - v[4], v[2] - v[5]];
      const length = Math.hypot(...offset);
      return { at: v, target: v.slice(3), direction: offset.map((x) => Number((x / length).toFixed(4))) };
    };
    await page.focus('#view');
    for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowUp', '+']) await page.keyboard.press(key);
    const turned = await camera();
    await page.selectOption('#type', '2');
    await page.click('#undo');
    await waitForUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=1');
    await eventually(async () => (await camera()).at, turned.at, 'Undo');
    const unpin = page.getByRole('button', { name: 'Unpin 1', exact: true });
    await page.click('#pin');
    await unpin.waitFor();
    const pinned = await eventually(camera, (c) => assert.deepEqual([c.direction, c.target], [turned.direction, turned.target], 'Pin'));
    await page.fill('#height-mm', '40');
    await expectText(page, '#print-size', /× 40\.0 mm\.$/);
    assert.deepEqual((await camera()).at, pinned.at, 'a height typed while pinned');
    await unpin.click();
    await unpin.waitFor({ state: 'detached' });
    await eventually(camera, (c) => assert.deepEqual([c.direction, c.target], [turned.direction, turned.target], 'Unpin'));
    // A preset and an opened file: another shape, seen from where the user turned.
    const steps = [
      ['a preset', () => page.selectOption('#preset', 'b1')],
      ['an opened INI file', () => page.setInputFiles('#open',
        { name: 'a.ini', mimeType: 'text/plain', buffer: Buffer.from(`[${description.section}]\nCount=2\n`) })],
    ];
    for (const [what, step] of steps) {
      const before = await used(page);
      await step();
      await page.waitForFunction((b) => document.getElementById('fact-settings').textContent !== b, before);
      await eventually(async () => (await camera()).direction, turned.direction, what);
    }
    await page.close();
  });
});

describe('real size', () => {
  // Texts typed into Height (mm): the height they give, or the note.
  const heights = [
    ['40', 40], ['40 mm', 40], ['40mm', 40], [' 4,5 ', 4.5], ['4.5', 4.5], ['4 cm', 40], ['1.5 in', 38.1], ['.5', 0.5],
    ['-40', /A height must be more than 0 mm/], ['0', /A height must be more than 0 mm/],
    ['forty', /'forty' is not a height: type a number of millimetres/], ['40 furlongs', /'40 furlongs' is not a height/],
    // Units in small letters or in capitals: "Mm" would be megametres.
    ['40 Mm', /'40 Mm' is not a height: .*in small letters/], ['4 CM', 40], ['40MM', 40], ['4 M', /'4 M' is not a height/],
    ['4e1', 40], ['4E1', 40],
    // 1:1 is the module's own size; a text near it is no height.
    ['1:2', /^'1:2' is not a height: .*, or 1:1 for the module's own size\. The downloads fit a 40 mm cube/],
    ['1:1 mm', /^'1:1 mm' is not a height: .*, or 1:1 for the module's own size\./],
  ];
  test('Height texts: what each gives, or a note saying why not', async () => {
    const page = await open('#Type=1&Count=3&Depth=32');
    for (const [text, expected] of heights) {
      await page.fill('#height-mm', text);
      if (typeof expected === 'number') {
        await expectText(page, '#height-note', '', text);
        await expectText(page, '#print-size', new RegExp(`× ${expected.toFixed(1)} mm\\.$`), text);
        await page.waitForFunction((h) => location.hash.endsWith(`&height=${h}`), String(expected));
      } else {
        await expectText(page, '#height-note', expected, text);
        await expectText(page, '#height-note', /The downloads fit a 40 mm cube, as with the field empty\.$/, text);
        await expectText(page, '#print-size', /× 40\.0 mm\.$/, text);
      }
    }
    await page.close();
  });

  test('with Height empty the mesh downloads fit a 40 mm cube, said beside them; 1:1 is the module\'s size; the settings file and the link keep the settings alone', async () => {
    const settings = ['--set', 'Type=1', '--set', 'Count=3', '--set', 'Depth=32'];
    const native = (name, height) => {
      const path = join(work, name);
      lobra(['-q', ...settings, ...height, '-o', path]);
      return readFileSync(path);
    };
    const page = await open('#Type=1&Count=3&Depth=32');
    await expectText(page, '#download-height', /^STL, OBJ, PLY and 3MF fit a 40 mm cube, their largest side 40 mm: the page's default while Height is empty \(a height typed sets the height, 1:1 keeps the module's own size\)/);
    const stl = await downloadBytes(page, '#download-stl');
    assert.equal(stl.name, 'ring-count3-depth32-fit40mm.stl');
    assert.ok(stl.bytes.equals(native('d.stl', ['--fit', '40'])), 'the STL is lobra --fit 40');
    const ini = await downloadBytes(page, '#save-ini');
    assert.equal(ini.name, 'ring-count3-depth32.ini');
    assert.doesNotMatch(ini.bytes.toString(), /height/i);
    writeFileSync(join(work, 'd.ini'), ini.bytes);
    assert.equal(nativeSettings([join(work, 'd.ini')]), await used(page), 'the settings file holds the module\'s settings');
    assert.equal(await page.evaluate(() => location.hash), '#Type=1&Count=3&Depth=32', 'the link holds no height');
    // Back to the module's own size, kept in the link and across a reload.
    for (const text of ['1:1', ' 1:1 ']) {
      await page.fill('#height-mm', text);
      await page.waitForFunction(() => location.hash === '#Type=1&Count=3&Depth=32&height=1:1');
      await expectText(page, '#height-note', '', text);
      await expectText(page, '#download-height', /^STL, OBJ, PLY and 3MF at the module's own size \(Height 1:1\)/, text);
      await expectText(page, '#print-size', 'The download prints 1.8 × 1.9 × 2.0 mm: set a height to make it larger.', text);
    }
    await reload(page);
    await eventually(() => page.inputValue('#height-mm'), '1:1');
    const own = await downloadBytes(page, '#download-stl');
    assert.equal(own.name, 'ring-count3-depth32.stl');
    assert.ok(own.bytes.equals(native('own.stl', [])), 'the STL is lobra\'s without --height');
    // A preset keeps 1:1, and sets it again over an empty field.
    await page.click('#save-preset');
    await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('Own size');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => localStorage.getItem('lobra-presets')?.includes('Own size'));
    assert.equal(JSON.parse(await stored(page))['Own size'].height, '1:1');
    await page.fill('#height-mm', '');
    await expectText(page, '#print-size', 'The download prints 35.4 × 37.2 × 40.0 mm.');
    await page.waitForFunction(() => location.hash === '#Type=1&Count=3&Depth=32');
    await page.selectOption('#preset', 'u:Own size');
    await eventually(() => page.inputValue('#height-mm'), '1:1');
    await expectText(page, '#print-size', /: set a height to make it larger\.$/);
    await clearStore(page);
    await page.close();
  });

  test('the height is kept in the link, across a reload, in presets and in file names', async () => {
    const page = await open('#Type=1&Count=3&Depth=32');
    assert.equal(await page.textContent('#print-size'), 'The download prints 35.4 × 37.2 × 40.0 mm.');
    await page.fill('#height-mm', '40 mm');
    await page.waitForFunction(() => location.hash === '#Type=1&Count=3&Depth=32&height=40');
    await reload(page);
    assert.equal(await page.inputValue('#height-mm'), '40');
    const stl = await downloadBytes(page, '#download-stl');
    assert.equal(stl.name, 'ring-count3-depth32-40mm.stl');
    const native = join(work, 'h.stl');
    lobra(['-q', '--set', 'Type=1', '--set', 'Count=3', '--set', 'Depth=32', '--height', '40', '-o', native]);
    assert.ok(stl.bytes.equals(readFileSync(native)), 'the STL is lobra --height 40');
    assert.equal((await downloadBytes(page, '#download-glb')).name, 'ring-count3-depth32.glb', 'glTF is not scaled');
    // A preset keeps it; an example, which has none, leaves it.
    await page.click('#save-preset');
    await dialog(page, 'Save preset').getByRole('textbox', { name: 'Name' }).fill('Forty');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => localStorage.getItem('lobra-presets')?.includes('Forty'));
    assert.deepEqual(JSON.parse(await stored(page)).Forty.height, '40');
    const exported = JSON.parse((await downloadBytes(page, '#export-presets')).bytes);
    assert.equal(exported.parameterSets.Forty.height, '40');
    await page.fill('#height-mm', '1:1');
    await expectText(page, '#print-size', /: set a height to make it larger\.$/);
    await page.selectOption('#preset', 'u:Forty');
    await eventually(() => page.inputValue('#height-mm'), '40');
    await clearMessage(page);
    await page.selectOption('#preset', 'b1');
    await expectText(page, '#message', /^Preset '/);
    await eventually(() => page.inputValue('#preset'), 'b1', 'an example is shown whatever the height');
    assert.equal(await page.inputValue('#height-mm'), '40');
    await clearStore(page);
    await page.close();
  });

  test('a print bed is drawn under the shape, with fits or does not fit beside it', async () => {
    const page = await open('#Type=1&Count=3&Depth=32&height=40');
    const picture = async () => {
      await settled(page);
      return page.locator('#view canvas').screenshot();
    };
    const none = await picture();
    assert.equal(await page.textContent('#bed-verdict'), '');
    await page.getByLabel('Print bed', { exact: true }).selectOption({ label: '250 × 210 × 220 mm (Prusa MK4)' });
    await expectText(page, '#bed-verdict', 'Fits the 250 × 210 × 220 mm bed.');
    await eventually(picture, (p) => assert.ok(!p.equals(none), 'the bed is not drawn'));
    await page.fill('#height-mm', '300');
    await expectText(page, '#bed-verdict', 'Does not fit the 250 × 210 × 220 mm bed: it is 300.0 mm tall, the printer takes 220 mm.');
    assert.match(await announced(page, /Does not fit/), /It prints .* × 300\.0 mm/);
    await page.getByLabel('Print bed', { exact: true }).selectOption('custom');
    for (const [label, value] of [['Width', '100'], ['Depth', '50'], ['Height', '400']])
      await page.getByRole('group', { name: 'Custom print bed, in millimetres' }).getByLabel(label).fill(value);
    await expectText(page, '#bed-verdict', /^Does not fit the 100 × 50 × 400 mm bed: it is [\d.]+ × [\d.]+ mm across\.$/);
    await axe(page, 'with a custom bed');
    await reload(page);
    assert.equal(await page.inputValue('#bed'), 'custom', 'the bed is kept');
    await page.getByLabel('Print bed', { exact: true }).selectOption('');
    await page.close();
  });

  test('at 1280 × 800 the height and the downloads are in sight; on a phone the shape and its first control', async () => {
    const desk = await open('', { width: 1280, height: 800 });
    const outside = await desk.$$eval('#height-mm, #downloads button, #print-size', (all) => all
      .map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
      .filter(([, r]) => r.bottom > window.innerHeight || r.right > window.innerWidth || r.top < 0).map(([n]) => n));
    assert.deepEqual(outside, []);
    await desk.close();
    const phone = await open('', { width: 360, height: 740 });
    const boxes = await phone.$$eval('#view, #type', (all) => all.map((e) => e.getBoundingClientRect().bottom));
    assert.ok(boxes.every((b) => b <= 740), `bottoms at ${boxes}`);
    await phone.close();
  });
});

describe('long use', () => {
  test('memory and GPU buffers stay flat over 4,000 changes with pins', async () => {
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.buffers = { created: 0, deleted: 0 };
      for (const type of [WebGLRenderingContext, WebGL2RenderingContext]) {
        const { createBuffer, deleteBuffer } = type.prototype;
        type.prototype.createBuffer = function () { ++window.buffers.created; return createBuffer.call(this); };
        type.prototype.deleteBuffer = function (b) { if (b) ++window.buffers.deleted; return deleteBuffer.call(this, b); };
      }
    });
    const session = await context.newCDPSession(page);
    // A small view: the drawing is not what is measured.
    await page.setViewportSize({ width: 480, height: 360 });
    await page.goto(`${URL_BASE}#Type=1&Count=3&pin=Type%3D2&pin=Type%3D3`);
    await page.waitForSelector('html[data-ready="1"]');
    const changes = (n) => page.evaluate(async (count) => {
      const count_ = document.getElementById('count'), depth = document.getElementById('depth');
      const height = document.getElementById('height-mm');
      for (let k = 0; k < count; ++k) {
        const [field, value] = [[count_, String(1 + (k % 9))], [depth, String(10 + (k % 30))], [height, String(20 + (k % 7))]][k % 3];
        field.value = value;
        field.dispatchEvent(new Event('input'));
        if (k % 16 === 15) await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      }
    }, n);
    const measure = async () => {
      await settled(page);
      await session.send('HeapProfiler.collectGarbage');
      const { usedSize } = await session.send('Runtime.getHeapUsage');
      const b = await page.evaluate(() => window.buffers);
      return { heap: usedSize, live: b.created - b.deleted, created: b.created };
    };
    await changes(400);
    const start = await measure();
    await changes(4000);
    const end = await measure();
    assert.ok(end.created > start.created + 1000, 'buffers are made as shapes change');
    assert.ok(end.live <= start.live + 2, `live GPU buffers went from ${start.live} to ${end.live}`);
    assert.ok(end.heap - start.heap < 1 << 20, `the JS heap grew by ${((end.heap - start.heap) / 1e6).toFixed(2)} MB`);
    await page.close();
  });

  test('a value longer than a settings line is cut, as the module cuts it, with a note', async () => {
    const page = await open('#Type=1&Depth=' + '1'.repeat(1000000));
    assert.equal((await page.inputValue('#depth')).length, 2047);
    assert.match(await page.textContent('#depth-note'), /had 1,000,000 characters; it is cut to its first 2047/);
    assert.ok((await page.evaluate(() => location.hash.length)) < 2100, 'the address holds the cut value');
    // Both sides of the cut read as lobra reads them.
    for (const count of ['0'.repeat(2046) + '7', '0'.repeat(2047) + '7']) {
      await page.fill('#count', count);
      const native = nativeSettings(['--set', `Count=${count}`]).match(/Count=\S+/)[0];
      await eventually(async () => (await used(page)).match(/Count=\S+/)[0], native);
    }
    await page.close();
  });
});

describe('variations', () => {
  // Each picture a shape of its own: in the control's range, never the
  // current shape, no two alike.
  const strips = [
    ['#Count=1', 'Count', [0, 2, 3, 4, 5, 6, 7, 8]],
    ['#Count=-3', 'Count', [0, 1, 2, 4, 5, 6, 7, 8]],
    ['#Count=12', 'Count', [4, 5, 6, 7, 8, 9, 10, 11]],
    ['#Count=40', 'Count', [36, 37, 38, 39, 41, 42, 43, 44]],
    ['#Depth=127', 'Depth', [47, 57, 67, 77, 87, 97, 107, 117]],
    ['#Depth=-50', 'Depth', [-40, -30, -20, -10, 0, 10, 20, 30]],
    ['#Crystallized=1', 'Crystallized', ['off']],
  ];
  for (const [fragment, key, values] of strips)
    test(`the strip of ${fragment.slice(1)}`, async () => {
      const page = await open(fragment);
      await page.focus(`#${key.toLowerCase()}`);
      await settled(page);
      assert.deepEqual(await page.$$eval('#variations button', (bs) => bs.map((b) => b.getAttribute('aria-label'))),
        values.map((v) => `${key} ${v}`));
      await page.close();
    });

  test('a variation used from the keyboard says what it did, and a second Enter goes back', async () => {
    const page = await open('#Type=1&Count=3');
    await page.focus('#count');
    await page.getByRole('button', { name: 'Count 4', exact: true }).focus();
    await page.keyboard.press('Enter');
    await expectUsed(page, / Count=4 /);
    await eventually(() => page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Count 3');
    assert.match(await announced(page, /^Count 4\./), /The focused picture is now Count 3, the value before\. It prints [\d.]+ × [\d.]+ × [\d.]+ mm/);
    await page.keyboard.press('Enter');
    await expectUsed(page, / Count=3 /);
    await page.close();
  });
});

describe('mesh truth', () => {
  const checked = (page) => page.waitForFunction(() => document.getElementById('fact-sound').textContent !== 'checking…');

  test('a shape that crosses itself says so beside the downloads, in lobra\'s words, and its pictures are marked', async () => {
    const page = await open('#Type=2&Count=3&Depth=120');
    await checked(page);
    const warning = await page.textContent('#fact-warnings');
    // The meshes in floats and in doubles have sound Depths of their own (the
    // doubles keep a sliver of the grid's own at Depth 117): each format's words.
    const [, stl] = warning.match(/^STL and 3MF: (With Count 3 the shell's inner and outer walls cross at Depth 120 \(sound at 117, not at 117\.1\): \d+ pairs of triangles cross or touch[^.]*\.) OBJ and PLY: With Count 3 the shell's inner and outer walls cross at Depth 120 \(sound at 116\.9, not at 117\)/) ?? [];
    assert.ok(stl, warning);
    assert.match(await page.textContent('#fact-sound'), /^no/);
    const file = join(work, 'shell.stl');
    const native = lobra(['-q', '--set', 'Type=2', '--set', 'Count=3', '--set', 'Depth=120', '-o', file]).stderr;
    assert.ok(native.includes(`'${file}': ${stl}`), native);
    await page.close();
    // The strip of Depth around 110: the pictures past the onset are marked,
    // by a sign and in their names.
    const strip = await open('#Type=2&Count=3&Depth=110');
    await checked(strip);
    assert.equal(await strip.textContent('#fact-sound'), 'yes');
    await strip.focus('#depth');
    await settled(strip);
    await strip.waitForFunction(() => {
      const buttons = document.getElementById('variations');
      return Number(buttons.dataset.marked) === buttons.children.length;
    });
    const labels = await strip.$$eval('#variations button', (bs) => bs.map((b) => [Number(b.dataset.name), b.getAttribute('aria-label'), b.querySelector('.mark').textContent]));
    assert.ok(labels.some(([v]) => v > 117.1) && labels.some(([v]) => v < 117), labels.join(' | '));
    for (const [value, label, mark] of labels) {
      const crosses = value > 117.1;
      assert.equal(label.endsWith(', not sound: it crosses or touches itself'), crosses, label);
      assert.equal(mark, crosses ? '!' : '', label);
    }
    await strip.close();
  });

  // The current shape and a pinned one are checked one mesh at a time, the
  // pinned one made between them: each verdict is its own shape's, before
  // and after the current one changes, also to the pinned one's settings.
  test('the current shape and a pinned one each have their own verdict', async () => {
    const no = 'no: it crosses, overlaps or touches itself, or is not closed';
    const soundRow = (page) => page.$$eval('#compare-sound td', (tds) => tds.map((td) => td.firstChild.textContent));
    const cases = [
      { now: 'Type=1&Aspect%20rate=0&Count=3&Depth=32', pin: 'Type=2&Count=3&Depth=120', verdicts: ['yes', no],
        change: ['#depth', '130'], after: [no, no] },
      { now: 'Type=2&Count=3&Depth=120', pin: 'Type=1&Count=3&Depth=32', verdicts: [no, 'yes'],
        change: ['#depth', '110'], after: ['yes', 'yes'] },
      { now: 'Type=2&Count=3&Depth=110', pin: 'Type=2&Count=3&Depth=120', verdicts: ['yes', no],
        change: ['#depth', '120'], after: [no, no] },
    ];
    for (const c of cases) {
      const page = await open(`#${c.now}&pin=${encodeURIComponent(c.pin)}`);
      await eventually(() => soundRow(page), c.verdicts, c.now);
      assert.equal(await page.textContent('#fact-sound'), c.verdicts[0], c.now);
      await page.fill(...c.change);
      await eventually(() => soundRow(page), c.after, `${c.now}, then ${c.change.join(' ')}`);
      assert.equal(await page.textContent('#fact-sound'), c.after[0], c.now);
      await page.close();
    }
  });

  test('a negative Depth folds no fin into the solid: sound, with nothing to warn of', async () => {
    const page = await open('#Count=2&Depth=-1&Crystallized=0');
    await checked(page);
    assert.equal(await page.textContent('#fact-sound'), 'yes');
    assert.equal(await page.textContent('#fact-warnings'), '');
    await page.close();
  });
});

describe('compare', () => {
  test('only the heading row is in the table head', async () => {
    const page = await open('#Type=3&pin=Type%3D1&pin=Type%3D3');
    await settled(page);
    assert.equal(await page.$$eval('#compare thead tr', (rs) => rs.length), 1);
    const body = await page.$$eval('#compare tbody tr', (rs) => rs.map((r) => r.cells[0].textContent));
    assert.deepEqual(body, [...description.settings.map((s) => s.key), 'Volume', 'Bounding box', 'Closed', 'Sound', 'Pinned']);
    // What differs from Now is marked, what does not is not.
    const marks = await page.$$eval('#compare tbody tr:first-child td', (ts) => ts.map((t) => t.classList.contains('differs')));
    assert.deepEqual(marks, [false, true, false]);
    await page.close();
  });

  test('on a phone each part of the view holds its whole shape across', async () => {
    // Two shapes side by side: each part is taller than wide.
    const page = await open('#Type=3&Count=5&pin=Type%3D3%26Count%3D3', { width: 360, height: 740 });
    await page.uncheck('#ground');
    await page.uncheck('#lines');
    const shot = decodePng(await page.locator('#view canvas').screenshot());
    const background = [...shot.rgb.subarray(shot.width * 3 * 20 + 6, shot.width * 3 * 20 + 9)];
    const w = Math.floor(shot.width / 2);
    // No shape pixel in the outermost columns of any part (the view's
    // rounded corners left out).
    for (const x of [0, w - 1, w, shot.width - 1])
      for (let y = 6; y < shot.height - 6; ++y) {
        const at = (y * shot.width + x) * 3;
        const d = [0, 1, 2].reduce((n, c) => n + Math.abs(shot.rgb[at + c] - background[c]), 0);
        assert.ok(d < 40, `a shape touches the side of its part at x ${x}, y ${y}`);
      }
    await page.close();
  });
});

describe('keyboard and screen readers', () => {
  test('the first Tab reaches a skip link to the settings', async () => {
    const page = await open();
    await page.keyboard.press('Tab');
    await eventually(() => page.evaluate(() => document.activeElement.textContent), 'Skip to the settings');
    await page.keyboard.press('Enter');
    await eventually(() => page.evaluate(() => document.activeElement.id), 'type');
    assert.equal(await page.evaluate(() => location.hash), '', 'the address is untouched');
    await page.close();
  });

  for (const scheme of ['light', 'dark'])
    test(`every focusable element shows an outline of 3:1 (${scheme})`, async () => {
      const page = await open('#pin=Type%3D2');
      await page.emulateMedia({ colorScheme: scheme });
      const seen = new Set();
      const faults = [];
      for (let n = 0; n < 120; ++n) {
        await page.keyboard.press('Tab');
        const report = await page.evaluate(() => {
          const focused = document.activeElement;
          if (focused === document.body) return null;  // past the last stop
          // A file picker shows its focus on the label it sits in.
          const shown = focused.type === 'file' ? focused.closest('label') : focused;
          const style = getComputedStyle(shown);
          const parse = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
          let e = shown.parentElement;
          while (e && getComputedStyle(e).backgroundColor.match(/rgba\(.*, 0\)$/)) e = e.parentElement;
          return { id: focused.id || focused.getAttribute('aria-label') || focused.textContent.trim().slice(0, 20),
            width: parseFloat(style.outlineWidth), outlineStyle: style.outlineStyle, colour: parse(style.outlineColor),
            around: parse(getComputedStyle(e ?? document.documentElement).backgroundColor) };
        });
        if (!report || seen.has(report.id)) break;
        seen.add(report.id);
        const ratio = contrast(report.colour, report.around);
        if (report.outlineStyle === 'none' || report.width < 2 || ratio < 3)
          faults.push(`${report.id}: ${report.outlineStyle} ${report.width}px at ${ratio.toFixed(2)}:1`);
      }
      assert.ok(seen.has('import-presets') && seen.has('open'), 'the file pickers were reached');
      assert.ok(seen.size > 40, `only ${seen.size} stops`);
      assert.deepEqual(faults, []);
      await page.close();
    });

  test('Reset and Unpin are announced; a burst of typing is announced once, with its result', async () => {
    const page = await open('#Type=1&Count=3&pin=Type%3D2');
    await page.getByRole('button', { name: 'Reset Count', exact: true }).click();
    assert.match(await announced(page, /^Count is back/), /^Count is back to its default, 1 lobe\. It prints [\d.]+ × [\d.]+ × 40\.0 mm, volume [\d.]+ mm³\.$/);
    await page.getByRole('button', { name: 'Unpin 1', exact: true }).click();
    assert.match(await announced(page, /^Pin 1 removed/), /^Pin 1 removed; nothing is pinned\. It prints/);
    await page.evaluate(() => {
      window.said = [];
      new MutationObserver(() => window.said.push(document.getElementById('announce').textContent))
        .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
    });
    await page.focus('#count');
    for (const key of ['1', '2', 'Backspace', '5']) await page.keyboard.press(key);
    await announced(page, /It prints/);
    await page.waitForTimeout(900);
    const said = await page.evaluate(() => window.said);
    assert.equal(said.length, 1, `said: ${JSON.stringify(said)}`);
    await page.close();
  });

  test('help texts read as a person writes them', async () => {
    const page = await open();
    const expected = [
      ['count-help', /\. Default: 1 lobe\. The slider goes from 0 to 12; the field takes any value the module reads\.$/],
      ['depth-help', /\. Default: 20\/127 of the radius\. The slider goes from -50 to 127;/],
      ['crystallized-help', /\. Default: on\.$/],
      ['type-help', /\. Default: Solid body\. The list offers the values 0 to 3\.$/],
    ];
    for (const [id, pattern] of expected) assert.match(await page.textContent(`#${id}`), pattern);
    await page.close();
  });

  test('axe-core finds nothing with notes, a hostile link and pins on a phone', async () => {
    const page = await open('#Type=zz&Count=' + '9'.repeat(3000) + '&height=-4&pin=Type%3D3&pin=Type%3D1', { width: 360, height: 740 });
    await axe(page, 'a hostile link on a phone');
    await page.close();
  });
});

test('no console error, no page error, no request', () => {
  assert.deepEqual(problems, []);
});
