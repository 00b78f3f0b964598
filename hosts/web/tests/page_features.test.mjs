// What a customizer user reaches for, in Debian's Chromium against the
// native lobra: help and reset, presets, the link, the real size, 3MF and
// PNG downloads, the view's aids, undo and redo, variations, compare, and
// the page's names, accessibility and look on a desk and on a phone.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import {
  axe, contrast, decodePng, downloadBytes, eventually, EXAMPLES, expectText, expectUsed, launch, lobra, NATIVE_BIN,
  nativeSettings, open as openIn, problems, settled, waitForUsed,
} from './browser.mjs';

const work = mkdtempSync(join(tmpdir(), 'lobra-page-features-'));
let context;
const open = (fragment, viewport) => openIn(context, fragment, viewport);
const description = JSON.parse(lobra(['--describe']).stdout);
const defaults = description.settings.map((s) => `${s.key}=${s.default}`).join(' ');

before(async () => {
  context = await launch();
});

after(async () => {
  await context?.close();
  rmSync(work, { recursive: true, force: true });
});

// Reads a 3MF package's bytes with lib3mf and checks its triangles against
// lobra's binary STL; null where the checking tool was not built.
const readThreeMf = existsSync(join(NATIVE_BIN, 'lobra_read_3mf')) ? (bytes, stl) => {
  const file = join(work, 'page.3mf');
  writeFileSync(file, bytes);
  const check = spawnSync(join(NATIVE_BIN, 'lobra_read_3mf'), [file, stl], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
} : null;

// The view's pixels as { width, height, at(x, y) -> [r, g, b] }.
async function viewPixels(page) {
  const png = decodePng(await page.locator('#view canvas').screenshot());
  return { ...png, at: (x, y) => [...png.rgb.subarray((y * png.width + x) * 3, (y * png.width + x) * 3 + 3)] };
}

describe('help and reset', () => {
  test('every control has its help from the settings table', async () => {
    const page = await open();
    for (const s of description.settings) {
      const id = s.key.toLowerCase().replaceAll(' ', '-');
      const help = await page.textContent(`#${id}-help`);
      assert.ok(help.includes(s.description), `${s.key}: ${help}`);
      assert.ok(help.includes('Default: '), `${s.key}: ${help}`);
      if (s.unit) assert.ok(help.includes(s.unit.replace(/^1\//, '/').replace(/s$/, '')), `${s.key}: no unit`);
      if (s.kind !== 'boolean') assert.ok(help.includes(`${s.low} to ${s.high}`), `${s.key}: no range`);
    }
    assert.equal(await page.getAttribute('#count', 'inputmode'), 'numeric');
    // Depth takes negative values: its keyboard must have a minus sign.
    assert.equal(await page.getAttribute('#depth', 'inputmode'), 'text');
    await page.close();
  });

  test('reset one control, reset all, and a cleared field', async () => {
    const page = await open('#Type=2&Count=7&Depth=50&Crystallized=0');
    await page.getByRole('button', { name: 'Reset Count', exact: true }).click();
    await expectUsed(page, 'Type=2 Aspect rate=0 Count=1 Depth=50 Crystallized=0');
    await eventually(() => page.inputValue('#count'), '1');
    await page.fill('#depth', '');
    await expectUsed(page, / Depth=20 /);
    await eventually(() => page.getAttribute('#depth', 'placeholder'), 'default 20');
    await expectText(page, '#depth-note', /No value: the module's default 20 is used/);
    await page.getByRole('button', { name: 'Reset all', exact: true }).click();
    await expectUsed(page, defaults);
    assert.equal(defaults, nativeSettings(['--set', 'Type=0']));
    await page.close();
  });
});

describe('presets', () => {
  test('the page opens on the first example, and each example is the file lobra reads', async () => {
    const page = await open();
    assert.match(await page.$eval('#preset', (s) => s.selectedOptions[0].textContent), /^Example: Ring/);
    const names = await page.$$eval('#preset option', (os) => os.map((o) => [o.value, o.textContent]));
    for (const example of ['ring', 'solid', 'shell', 'wire']) {
      const expected = nativeSettings([join(EXAMPLES, `${example}.ini`)]);
      const comment = readFileSync(join(EXAMPLES, `${example}.ini`), 'utf8').match(/^; (.*?)\.?\n/)[1];
      const option = names.find(([, text]) => text === `Example: ${comment}`);
      assert.ok(option, `no example ${example}`);
      await page.selectOption('#preset', option[0]);
      await expectUsed(page, expected, example);
    }
    await page.close();
  });

  test('save, rename, delete; kept across visits; exported in the layout lobra -p reads', async () => {
    const page = await open('#Type=3&Count=5&Depth=12.5');
    const chosen = () => page.$eval('#preset', (s) => s.selectedOptions[0].textContent);
    const answer = async (text) => {
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('textbox', { name: 'Name' }).fill(text);
      await dialog.getByRole('button', { name: 'OK' }).click();
      await eventually(chosen, text);
    };
    await page.getByRole('button', { name: 'Save preset', exact: true }).click();
    await answer('Five-lobed wire');

    const again = await open();
    const options = await again.$$eval('#preset option', (os) => os.map((o) => o.textContent));
    assert.ok(options.includes('Five-lobed wire'), 'not kept in the browser');
    await again.close();

    await page.click('#rename-preset');
    await answer('Wire, five lobes');
    const file = await downloadBytes(page, '#export-presets');
    assert.equal(file.name, 'lobra-presets.json');
    const sets = JSON.parse(file.bytes);
    assert.equal(sets.fileFormatVersion, '1');
    assert.deepEqual(sets.parameterSets['Wire, five lobes'], { Type: '3', Count: '5', Depth: '12.5' });
    for (const values of Object.values(sets.parameterSets))
      for (const v of Object.values(values)) assert.equal(typeof v, 'string');
    // lobra runs the exported set: the same shape as the page's download.
    const path = join(work, 'presets.json');
    writeFileSync(path, file.bytes);
    const stl = join(work, 'preset.stl');
    lobra(['-q', '-p', path, '-P', 'Wire, five lobes', '--fit', '40', '-o', stl]);
    assert.ok((await downloadBytes(page, '#download-stl')).bytes.equals(readFileSync(stl)));

    await page.click('#delete-preset');
    await page.getByRole('dialog', { name: 'Delete the preset?' }).getByRole('button', { name: 'Delete' }).click();
    await eventually(() => page.$$eval('#preset option', (os) => os.map((o) => o.textContent)),
      (left) => assert.ok(!left.some((t) => t.startsWith('Wire, five lobes')), 'not deleted'));
    await page.close();
  });

  test('import a parameter-set file; a broken one is refused with a reason', async () => {
    const page = await open();
    const path = join(work, 'import.json');
    writeFileSync(path, JSON.stringify({
      parameterSets: { 'Tall shell': { type: '2', 'ASPECT RATE': '1', Count: 4 }, Plain: {} },
      fileFormatVersion: '1',
    }));
    await page.setInputFiles('#import-presets', path);
    await page.waitForFunction(() => document.getElementById('message').textContent.includes('2 presets imported'));
    const value = await page.$eval('#preset', (s) => [...s.options].find((o) => o.textContent === 'Tall shell').value);
    await page.selectOption('#preset', value);
    await expectUsed(page, 'Type=2 Aspect rate=1 Count=4 Depth=20 Crystallized=1');

    writeFileSync(path, '{"sets": []}');
    await page.setInputFiles('#import-presets', path);
    await page.waitForFunction(() => document.getElementById('message').classList.contains('error'));
    await expectText(page, '#message', /cannot be imported: it lacks the layout/);
    await page.close();
  });
});

describe('sharing and sizes', () => {
  test('Copy link copies the address, with "." in numbers', async () => {
    const page = await open('#Type=1&Depth=7.5');
    await page.evaluate(() => {
      window.copied = null;
      navigator.clipboard.writeText = async (text) => { window.copied = text; };
    });
    await page.getByRole('button', { name: 'Copy link', exact: true }).click();
    const copied = await eventually(() => page.evaluate(() => window.copied), (c) => assert.match(c, /#Type=1&Depth=7\.5$/));
    assert.equal(copied, await page.evaluate(() => location.href));
    await expectText(page, '#message', /copied/);
    await page.close();
  });

  test('a height in millimetres sizes the downloads as lobra --height does', async () => {
    const settings = ['--set', 'Type=1', '--set', 'Count=3', '--set', 'Depth=32'];
    const page = await open('#Type=1&Count=3&Depth=32');
    await page.getByLabel('Height (mm)', { exact: true }).fill('40');
    const box = async () => (await page.textContent('#fact-box')).replace(' mm', '').split(' × ').map(Number);
    const [x, y, z] = await eventually(box, ([, , height]) => assert.equal(height, 40));
    assert.ok(x > 30 && y > 30, `${x} × ${y}`);
    assert.match(await page.textContent('#fact-volume'), /mm³$/);
    assert.equal(await page.textContent('#print-size'), `The download prints ${[x, y, z].map((v) => v.toFixed(1)).join(' × ')} mm.`);
    assert.match(await page.textContent('#grid-note'), /^Ground squares: \d+ mm a side\.$/);
    const stl = join(work, 'height.stl');
    lobra(['-q', ...settings, '--height', '40', '-o', stl]);
    assert.ok((await downloadBytes(page, '#download-stl')).bytes.equals(readFileSync(stl)), 'STL');
    // The page's ZIP is deflated by other code than lobra's: its triangles agree.
    if (readThreeMf) readThreeMf((await downloadBytes(page, '#download-3mf')).bytes, stl);
    await page.close();
  });

  test('the 3MF download reads back with lib3mf as lobra\'s triangles', { skip: !readThreeMf && 'lobra_read_3mf was not built' }, async () => {
    const page = await open('#Type=2&Aspect%20rate=1&Count=5&Depth=40');
    const got = await downloadBytes(page, '#download-3mf');
    assert.equal(got.name, 'shell-count5-depth40-65x17-fit40mm.3mf');
    const stl = join(work, 'native.stl');
    lobra(['-q', '--set', 'Type=2', '--set', 'Aspect rate=1', '--set', 'Count=5', '--set', 'Depth=40', '--fit', '40', '-o', stl]);
    readThreeMf(got.bytes, stl);
    await page.close();
  });

  test('the PNG download has the chosen size and lobra\'s picture', async () => {
    const page = await open('#Type=3&Count=4&Depth=30');
    await page.getByLabel('Picture size').selectOption('480x360');
    const got = decodePng((await downloadBytes(page, '#download-png')).bytes);
    const path = join(work, 'native.png');
    lobra(['-q', '--set', 'Type=3', '--set', 'Count=4', '--set', 'Depth=30', '--size', '480x360', '-o', path]);
    const native = decodePng(readFileSync(path));
    assert.deepEqual([got.width, got.height], [480, 360]);
    // The grid's doubles may differ in the last bit where cosines do: a
    // pixel here or there on an edge, no more.
    let differing = 0;
    for (let n = 0; n < got.rgb.length; n += 3)
      if (got.rgb[n] !== native.rgb[n] || got.rgb[n + 1] !== native.rgb[n + 1] || got.rgb[n + 2] !== native.rgb[n + 2]) ++differing;
    assert.ok(differing <= 480 * 360 / 1000, `${differing} pixels differ`);
    await page.close();
  });
});

describe('view aids', () => {
  test('camera buttons, the keyboard and the ground each change the picture', async () => {
    const page = await open('#Type=1&Count=3&Depth=32');
    const shot = async () => {
      await settled(page);
      return page.locator('#view canvas').screenshot();
    };
    const seen = [await shot()];
    // The picture once it is none seen before.
    const differs = async (what) => seen.push(await eventually(shot, (now) =>
      assert.ok(!seen.some((s) => s.equals(now)), `${what}: the same picture as before`)));
    for (const name of ['Front', 'Top', 'Side']) {
      await page.getByRole('button', { name, exact: true }).click();
      await differs(name);
    }
    // The page opens at the iso camera.
    await page.getByRole('button', { name: 'Iso', exact: true }).click();
    await eventually(shot, (now) => assert.ok(now.equals(seen[0]), 'Iso: not the first camera'));
    await page.focus('#view');
    for (const key of ['ArrowLeft', 'ArrowUp', '+', 'Shift+ArrowRight', '-']) {
      await page.keyboard.press(key);
      await differs(key);
    }
    await page.getByRole('checkbox', { name: 'Ground grid and axes' }).uncheck();
    await differs('ground off');
    // The squares are the downloads' millimetres: a 40 mm side by default,
    // and at 1:1 the module's units, which a slicer reads as millimetres.
    assert.match(await page.textContent('#grid-note'), /^Ground squares: 10 mm a side\.$/);
    await page.fill('#height-mm', '1:1');
    await expectText(page, '#grid-note', /^Ground squares: 0\.5 mm a side\.$/);
    await page.close();
  });

  test('the fitted shape fills most of the view and stands out from its background', async () => {
    const page = await open('#Type=0&Count=3&Depth=20');
    await page.uncheck('#ground');
    await page.uncheck('#lines');
    await page.click('#fit');
    const measure = async () => {
      await settled(page);
      const view = await viewPixels(page);
      const background = view.at(2, 2);
      let top = view.height, bottom = -1;
      const shapePixels = [];
      for (let y = 0; y < view.height; ++y)
        for (let x = 0; x < view.width; ++x) {
          const p = view.at(x, y);
          if (Math.abs(p[0] - background[0]) + Math.abs(p[1] - background[1]) + Math.abs(p[2] - background[2]) > 30) {
            top = Math.min(top, y);
            bottom = Math.max(bottom, y);
            if ((x + y) % 7 === 0) shapePixels.push(p);
          }
        }
      const ratios = shapePixels.map((p) => contrast(p, background)).sort((a, b) => a - b);
      return { tall: bottom - top, of: view.height, median: ratios[Math.floor(ratios.length / 2)] ?? 0 };
    };
    await eventually(measure, ({ tall, of, median }) => {
      assert.ok(tall > of * 0.6, `the shape is ${tall} of ${of} pixels tall`);
      assert.ok(median >= 3, `the shape's contrast to its background is ${median.toFixed(2)}:1`);
    });
    await page.close();
  });
});

describe('undo and redo', () => {
  test('buttons and Ctrl+Z, Ctrl+Shift+Z step over bursts of changes', async () => {
    const page = await open('#Type=0');
    await page.selectOption('#type', '1');
    await page.fill('#count', '4');
    await page.fill('#count', '45');  // typing: one burst
    await page.selectOption('#type', '3');
    const states = ['Type=0 Aspect rate=0 Count=1', 'Type=1 Aspect rate=0 Count=1', 'Type=1 Aspect rate=0 Count=45',
      'Type=3 Aspect rate=0 Count=45'].map((s) => `${s} Depth=20 Crystallized=1`);
    await waitForUsed(page, states[3]);
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await waitForUsed(page, states[2]);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+z');
    await waitForUsed(page, states[1]);
    await page.keyboard.press('Control+z');
    await waitForUsed(page, states[0]);
    await page.keyboard.press('Control+Shift+z');
    await waitForUsed(page, states[1]);
    await page.getByRole('button', { name: 'Redo', exact: true }).click();
    await waitForUsed(page, states[2]);
    await page.close();
  });
});

describe('variations', () => {
  test('the strip shows the neighbours of the setting in focus and a click applies one', async () => {
    const page = await open('#Type=1&Count=3&Depth=32');
    const strip = async () => {
      await settled(page);
      return page.$$eval('#variations button', (bs) => bs.map((b) => b.getAttribute('aria-label')));
    };
    await expectText(page, '#variations-title', 'Variations of Count');
    await eventually(strip, ['Count 0', 'Count 1', 'Count 2', 'Count 4', 'Count 5', 'Count 6', 'Count 7', 'Count 8']);
    await page.focus('#depth');
    await expectText(page, '#variations-title', 'Variations of Depth');
    await eventually(strip, [-8, 2, 12, 22, 42, 52, 62, 72].map((d) => `Depth ${d}`));
    await page.getByRole('button', { name: 'Depth 42', exact: true }).click();
    await expectUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=42 Crystallized=1');
    await eventually(strip, [2, 12, 22, 32, 52, 62, 72, 82].map((d) => `Depth ${d}`), 'the strip follows');
    await page.focus('#type');
    await eventually(strip, description.settings[0].choices.filter((c) => c.value !== 1).map((c) => `Type ${c.label}`));
    // Every thumbnail is a picture, not a blank.
    await eventually(() => page.$$eval('#variations canvas', (cs) => cs.map((c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let n = 0; n < data.length; n += 4) seen.add((data[n] << 16) | (data[n + 1] << 8) | data[n + 2]);
      return seen.size;
    })), (colours) => assert.ok(colours.every((n) => n > 10), `colours per thumbnail: ${colours}`));
    await page.close();
  });
});

describe('compare', () => {
  test('pinned shapes stand beside the current one, in the table and in the link', async () => {
    const page = await open('#Type=1&Count=3&Depth=32');
    const pin = page.getByRole('button', { name: 'Pin', exact: true });
    await pin.click();
    await page.selectOption('#type', '3');
    await pin.click();
    await page.fill('#count', '6');
    const table = () => page.$$eval('#compare tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    // The Sound row is filled once the meshes are checked, a moment later.
    const checkedAll = (p) => p.waitForFunction(() =>
      ![...document.querySelectorAll('#compare-sound td')].some((td) => td.textContent === 'checking…'));
    const [ring, wire] = [1, 3].map((v) => description.settings[0].choices[v].label);
    const rows = await eventually(async () => {
      await settled(page);
      await checkedAll(page);
      return table();
    }, (r) => {
      assert.deepEqual(r[0], ['', 'Now', 'Pin 1', 'Pin 2']);
      assert.deepEqual(r.find((row) => row[0] === 'Type'), ['Type', wire, `${ring} (differs)`, wire]);
      assert.deepEqual(r.find((row) => row[0] === 'Count'), ['Count', '6', '3 (differs)', '3 (differs)']);
    });
    await eventually(() => page.$$eval('.view-labels span', (ss) => ss.map((s) => s.textContent)), ['Now', 'Pin 1', 'Pin 2']);

    await page.waitForFunction(() => location.hash.includes('Count=6'));
    const hash = await page.evaluate(() => location.hash);
    assert.match(hash, /&pin=Type%3D1%26Count%3D3%26Depth%3D32&pin=/);
    const again = await open(hash);
    await eventually(async () => {
      await settled(again);
      await checkedAll(again);
      return again.$$eval('#compare tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
    }, rows);
    await again.close();

    await page.getByRole('button', { name: 'Use pin 1', exact: true }).click();
    await expectUsed(page, 'Type=1 Aspect rate=0 Count=3 Depth=32 Crystallized=1');
    await page.getByRole('button', { name: 'Unpin 1', exact: true }).click();
    await eventually(async () => (await table())[0], ['', 'Now', 'Pin 1']);
    for (let n = 0; n < 3; ++n) await pin.click();
    await eventually(() => pin.isDisabled(), true, 'a fifth pin');
    await page.close();
  });
});

describe('names, accessibility and look', () => {
  test('the controls have the names users read', async () => {
    const page = await open();
    const names = [
      ['combobox', 'Type'], ['combobox', 'Aspect rate'], ['textbox', 'Count'], ['textbox', 'Depth'],
      ['checkbox', 'Crystallized'], ['button', 'Reset all'], ['combobox', 'Preset'], ['button', 'Save preset'],
      ['button', 'Export presets'], ['textbox', 'Height (mm)'], ['button', 'STL'], ['button', 'OBJ'],
      ['button', 'PLY'], ['button', '3MF'], ['button', 'glTF (GLB)'], ['button', 'PNG'], ['button', 'Copy link'],
      ['button', 'Undo'], ['button', 'Redo'], ['button', 'Pin'],
    ];
    for (const [role, name] of names)
      assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} "${name}"`);
    assert.equal(await page.getByLabel('Import presets', { exact: true }).count(), 1, 'Import presets');
    await page.close();
  });

  for (const [viewport, fragment] of [[{ width: 1280, height: 800 }, ''], [{ width: 360, height: 740 }, ''],
    [{ width: 1280, height: 800 }, '#Type=3&pin=Type%3D1']]) {
    test(`axe-core finds nothing at ${viewport.width} × ${viewport.height}${fragment ? ' with a pin' : ''}`, async () => {
      const page = await open(fragment, viewport);
      await axe(page, `at ${viewport.width} × ${viewport.height}`);
      await page.close();
    });
  }

  for (const scheme of ['light', 'dark'])
    test(`targets of 24 px and a focus outline of 3:1 (${scheme})`, async () => {
      const page = await open();
      await page.emulateMedia({ colorScheme: scheme });
      const small = await page.$$eval('button, select, input:not([type=file]), .file-button', (all) => all
        .filter((e) => e.offsetParent !== null)
        .map((e) => [e.id || e.textContent.trim() || e.type, e.getBoundingClientRect()])
        .filter(([, r]) => r.width < 24 || r.height < 24).map(([n, r]) => `${n} ${r.width}×${r.height}`));
      assert.deepEqual(small, []);
      await page.focus('#save-preset');
      await page.keyboard.press('Tab');
      const [outline, around] = await page.evaluate(() => {
        const parse = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
        const focused = document.activeElement;
        const style = getComputedStyle(focused);
        let e = focused.parentElement;
        while (e && getComputedStyle(e).backgroundColor === 'rgba(0, 0, 0, 0)') e = e.parentElement;
        return [parse(style.outlineColor), parse(getComputedStyle(e ?? document.documentElement).backgroundColor)];
      });
      assert.ok(contrast(outline, around) >= 3, `the outline's contrast is ${contrast(outline, around).toFixed(2)}:1`);
      const body = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
      assert.equal(body, scheme === 'dark' ? 'rgb(22, 27, 34)' : 'rgb(238, 241, 245)');
      await page.close();
    });

  test('on a phone the shape stays in sight while a control changes, and a swipe scrolls the page', async () => {
    const page = await open('#Type=1', { width: 360, height: 740 });
    await page.locator('#crystallized').scrollIntoViewIfNeeded();
    await page.setChecked('#crystallized', false);
    await expectUsed(page, /Crystallized=0$/);
    await eventually(() => page.locator('#view').boundingBox(),
      (box) => assert.ok(box.y >= -1 && box.y + box.height <= 740, `the view is at ${box.y}..${box.y + box.height}`));
    assert.ok(await page.evaluate(() => window.scrollY) > 300, 'the page did not scroll');
    assert.equal(await page.$eval('#view canvas', (c) => getComputedStyle(c).touchAction), 'pan-y');
    await page.close();
  });
});

test('no console error, no page error, no request', () => {
  assert.deepEqual(problems, []);
});
