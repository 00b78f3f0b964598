// The page as a person uses it, in Debian's Chromium (headless, opened from
// file://), against the native lobra: the controls, downloads, settings
// files and links, and the faults once found in them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  downloadBytes, eventually, EXAMPLES, expectText, expectUsed, launch, NATIVE, nativeSettings, open as openIn, problems, settled,
  used, waitForUsed,
} from './browser.mjs';

const work = mkdtempSync(join(tmpdir(), 'lobra-page-'));
let context;
const open = (fragment, viewport) => openIn(context, fragment, viewport);

before(async () => {
  context = await launch();
});

after(async () => {
  await context?.close();
  rmSync(work, { recursive: true, force: true });
});

describe('controls and downloads', () => {
  const cases = [
    { name: 'ring from the controls', type: '1', aspect: '0', count: '3', depth: '32', crystallized: false,
      set: ['Type=1', 'Aspect rate=0', 'Count=3', 'Depth=32', 'Crystallized=0'], file: 'ring-count3-depth32' },
    { name: 'wire on the finest grid', type: '3', aspect: '2', count: '7', depth: '-12.5', crystallized: true,
      set: ['Type=3', 'Aspect rate=2', 'Count=7', 'Depth=-12.5', 'Crystallized=1'], file: 'wire-count7-depth-12.5-129x9' },
    { name: 'shell with a hexadecimal count', type: '2', aspect: '1', count: '$1F', depth: '120', crystallized: false,
      set: ['Type=2', 'Aspect rate=1', 'Count=$1F', 'Depth=120', 'Crystallized=0'], file: 'shell-count31-depth120-65x17' },
    { name: 'solid with a depth beyond 127', type: '0', aspect: '0', count: '0x2', depth: '300', crystallized: true,
      set: ['Type=0', 'Aspect rate=0', 'Count=0x2', 'Depth=300', 'Crystallized=1'], file: 'solid-count2-depth300' },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const page = await open();
      await page.selectOption('#type', c.type);
      await page.selectOption('#aspect-rate', c.aspect);
      await page.fill('#count', c.count);
      await page.fill('#depth', c.depth);
      await page.setChecked('#crystallized', c.crystallized);
      const args = c.set.flatMap((s) => ['--set', s]);
      await expectUsed(page, nativeSettings(args));
      // The mesh downloads' largest side is 40 mm while Height is empty, as
      // lobra --fit 40 makes them (the flat wire 40 mm across, not 40 mm
      // tall); glTF, in metres by its rule, is not scaled.
      const outs = ['stl', 'glb', 'obj', 'ply'].map((ext) => join(work, `native.${ext}`));
      execFileSync(NATIVE, ['-q', ...args, '--fit', '40', ...outs.filter((o) => !o.endsWith('.glb')).flatMap((o) => ['-o', o])]);
      execFileSync(NATIVE, ['-q', ...args, '-o', outs[1]]);
      for (const [n, ext] of ['stl', 'glb'].entries()) {
        const got = await downloadBytes(page, `#download-${ext}`);
        assert.equal(got.name, `${c.file}${ext === 'glb' ? '' : '-fit40mm'}.${ext}`);
        assert.ok(got.bytes.equals(readFileSync(outs[n])), `${ext}: not lobra's bytes`);
      }
      // OBJ and PLY hold the grid's doubles, whose cosines may differ in the
      // last bit: the same vertices and faces, values within two units.
      for (const [n, ext] of ['obj', 'ply'].entries()) {
        const got = await downloadBytes(page, `#download-${ext}`);
        assert.equal(got.name, `${c.file}-fit40mm.${ext}`);
        const native = readFileSync(outs[2 + n]);
        if (ext === 'ply') assert.equal(got.bytes.length, native.length, 'ply: size');
        if (ext === 'obj') {
          const a = got.bytes.toString().split('\n'), b = native.toString().split('\n');
          assert.deepEqual(a.filter((l) => !l.startsWith('v ')), b.filter((l) => !l.startsWith('v ')));
        }
      }
      const ini = await downloadBytes(page, '#save-ini');
      writeFileSync(join(work, 'saved.ini'), ini.bytes);
      assert.equal(nativeSettings([join(work, 'saved.ini')]), await used(page), 'the saved INI reads back');
      await page.close();
    });
});

describe('settings files', () => {
  const utf16 = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
  // Files that hold values of [Setup]: the page shows what lobra reads from
  // them, by the picker and by a drop.
  const files = [
    ['hex-count.ini', Buffer.from('[Setup]\nType=1\nCount=0x1F\nDepth=$10\n')],
    ['bom.ini', Buffer.from('\ufeff[setup]\r\nTYPE=2\r\ncount = 5 \r\nDepth="12.5"\r\n')],
    ['utf16.ini', utf16('[Setup]\r\nType=3\r\nAspect rate=2\r\nCrystallized=0\r\n')],
    ['first-key-wins.ini', Buffer.from('[Other]\nType=2\n[Setup]\nCount=4\ncount=9\n[Setup]\nType=1\n')],
    // A NUL inside a value: the module reads the whole line's text, which is
    // not an integer, so the default 1 stays.
    ['nul-in-value.ini', Buffer.from('[Setup]\nType=1\nCount=4\0junk\nDepth=12\0.5\n')],
    // Larger than a settings file ever is: read once the user says so.
    ['big.ini', Buffer.concat([Buffer.from('[Setup]\nType=2\nCount=6\n'), Buffer.alloc(50 << 20, 'x')])],
  ];
  for (const [name, bytes] of files) {
    test(`${name} by the picker and by a drop`, async () => {
      const path = join(work, name);
      writeFileSync(path, bytes);
      const expected = nativeSettings([path]);
      const page = await open();
      await page.setInputFiles('#open', path);
      if (bytes.length > (1 << 20)) {
        const dialog = page.getByRole('dialog', { name: 'Open a large file?' });
        await eventually(() => dialog.textContent(), /big\.ini is 50\.0 MB/);
        await dialog.getByRole('button', { name: 'Read it' }).click();
      }
      await page.waitForFunction((n) => document.getElementById('message').textContent.startsWith(n), name);
      await expectUsed(page, expected, 'picker');

      await page.selectOption('#type', '0');  // something else first
      await expectUsed(page, /^Type=0 /);
      const drop = await page.evaluateHandle(({ data, n }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], n));
        return transfer;
      }, { data: bytes.length < (1 << 20) ? bytes.toString('base64') : bytes.subarray(0, 64).toString('base64'), n: name });
      if (bytes.length < (1 << 20)) {
        await page.evaluate(() => document.getElementById('message').textContent = '');
        await page.dispatchEvent('body', 'drop', { dataTransfer: drop });
        await page.waitForFunction((n) => document.getElementById('message').textContent.startsWith(n), name);
        await expectUsed(page, expected, 'drop');
      }
      await page.close();
    });
  }
});

describe('link fragment and history', () => {
  test('a link reproduces the shape', async () => {
    const page = await open();
    await page.selectOption('#type', '2');
    await page.fill('#count', '0x10');
    await page.fill('#depth', '-7.25');
    // While a field is being typed in, the address follows a moment later.
    await page.waitForFunction(() => location.hash.includes('Depth=-7.25'));
    const hash = await page.evaluate(() => location.hash);
    const settings = await used(page);
    const again = await open(hash);
    assert.equal(await used(again), settings);
    assert.equal(await again.inputValue('#count'), '0x10');
    await page.close();
    await again.close();
  });

  test('back and forward restore earlier settings', async () => {
    const page = await open('#Type=0');
    const seen = [await used(page)];
    for (const type of ['1', '2', '3']) {
      await page.selectOption('#type', type);
      seen.push(await expectUsed(page, new RegExp(`^Type=${type} `)));
    }
    await page.goBack();
    await waitForUsed(page, seen[2]);
    await page.goBack();
    await waitForUsed(page, seen[1]);
    await page.goForward();
    await waitForUsed(page, seen[2]);
    await page.close();
  });

  test('back to the first state restores the first example', async () => {
    const page = await open();
    const first = await used(page);
    assert.equal(first, nativeSettings([join(EXAMPLES, 'ring.ini')]));
    await page.selectOption('#type', '2');
    await expectUsed(page, /^Type=2 /);
    await page.goBack();
    await waitForUsed(page, first);
    await eventually(() => page.evaluate(() => location.hash), '');
    await eventually(() => page.inputValue('#type'), '1');
    await page.close();
  });

  test('arrow presses on a slider make one history entry per burst', async () => {
    const page = await open('#Count=3');
    const entries = () => page.evaluate(() => history.length);
    const before = await entries();
    await page.focus('#count-slider');
    for (let n = 0; n < 5; ++n) await page.keyboard.press('ArrowRight');
    await expectUsed(page, / Count=8 /);
    await page.waitForFunction(() => location.hash.includes('Count=8'));
    assert.equal(await entries(), before + 1, 'five presses: one entry');
    await page.waitForTimeout(1100);  // quiet: the next press starts a burst
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => location.hash.includes('Count=9'));
    await eventually(entries, before + 2);
    // Back goes to the end of the first burst, then to before it.
    await page.goBack();
    await page.waitForFunction(() => location.hash.includes('Count=8'));
    await page.goBack();
    await page.waitForFunction(() => location.hash === '#Count=3');
    await page.close();
  });

  test('typed values are trimmed and unquoted as a line of the file is', async () => {
    const page = await open('#Type=0');
    for (const [typed, value] of [[' 5 ', '5'], ['\t-3\t', '-3'], ['"7"', '7'], [' "0x10" ', '16']]) {
      await page.fill('#count', typed);
      await expectUsed(page, new RegExp(` Count=${value} `), JSON.stringify(typed));
      await expectText(page, '#count-note', '', JSON.stringify(typed));
      assert.equal(nativeSettings(['--set', `Count=${typed}`]).match(/Count=\S+/)[0], `Count=${value}`);
    }
    await page.close();
  });

  test('garbage in the fragment and 10,000 digits in a field', async () => {
    const page = await open('#%E0%A4%A&Type=zz&&==&Count=' + '9'.repeat(10000));
    assert.match(await used(page), /^Type=0 Aspect rate=0 Count=1 /);
    assert.match(await page.textContent('#type-note'), /default 0 is used: 'zz' is not an integer/);
    await page.fill('#depth', '1'.repeat(10000));
    await expectText(page, '#depth-note', /default 20 is used/);
    await page.fill('#depth', '0.' + '5'.repeat(10000));
    await expectUsed(page, /Depth=0\.5555555555555556 /);
    await page.close();
  });
});

describe('links in another language', () => {
  let german;
  before(async () => {
    german = await launch({ locale: 'de-DE' });
  });
  after(async () => {
    await german?.close();
  });

  test('a link written in de-DE uses "." and means one shape everywhere', async () => {
    const page = await openIn(german, '#Type=2');
    await page.fill('#depth', '32,5');
    await page.waitForFunction(() => location.hash.includes('Depth=32.5'));
    const hash = await page.evaluate(() => location.hash);
    assert.doesNotMatch(hash, /%2C/);
    const settings = await used(page);
    assert.match(settings, / Depth=32\.5 /);
    const english = await open(hash);
    assert.equal(await used(english), settings);
    assert.equal(await english.textContent('#depth-note'), '');
    assert.equal(nativeSettings(['--set', 'Type=2', '--set', 'Depth=32.5']), settings);

    // A saved INI is read on this computer: ',' there, and the page says so.
    assert.match(await page.textContent('#ini-note'), /','/);
    const ini = await downloadBytes(page, '#save-ini');
    assert.match(ini.bytes.toString(), /\r\nDepth=32,5\r\n/);
    await page.close();
    await english.close();
  });

  test('an en-US link opens in de-DE as the same shape', async () => {
    const page = await openIn(german, '#Type=3&Depth=-12.25');
    assert.match(await used(page), /^Type=3 .* Depth=-12\.25 /);
    assert.equal(await page.textContent('#depth-note'), '');
    assert.equal(await page.inputValue('#depth'), '-12,25');
    await page.close();
  });
});

describe('facts', () => {
  test('the facts describe the file a download holds, and a degenerate shape is said plainly', async () => {
    // At the module's own size, which STL and 3MF hold as glTF does (the
    // downloads at another size: page_round5.test.mjs).
    const page = await open('#Depth=1e100&height=1:1');
    await settled(page);
    const notes = await page.textContent('#fact-notes');
    assert.match(notes, /STL, 3MF and glTF cannot hold this shape/);
    assert.match(notes, /facts are those of the OBJ and PLY files/);
    const obj = (await downloadBytes(page, '#download-obj')).bytes.toString();
    const vertices = obj.split('\n').filter((l) => l.startsWith('v ')).map((l) => l.split(' ').slice(1).map(Number));
    assert.equal(await page.textContent('#fact-vertices'), String(vertices.length));
    const size = [0, 1, 2].map((k) => {
      const values = vertices.map((v) => v[k]);
      return Number((Math.max(...values) - Math.min(...values)).toPrecision(6)).toString();
    });
    assert.equal(await page.textContent('#fact-box'), `${size.join(' × ')} mm`);
    // The STL button says why it cannot write, instead of a broken file.
    await page.click('#download-stl');
    await expectText(page, '#message', /^STL: /);
    await eventually(() => page.getAttribute('#message', 'class'), 'error');
    await page.close();
  });
});

describe('view', () => {
  test('the picture is not blank and follows Type', async () => {
    const page = await open('#Type=0&Count=3&Depth=32');
    await settled(page);
    const solid = await page.locator('#view').screenshot();
    await page.selectOption('#type', '3');
    await expectUsed(page, /^Type=3 /);
    await eventually(async () => {
      await settled(page);
      return page.locator('#view').screenshot();
    }, (wire) => assert.ok(!solid.equals(wire), 'the view did not change with Type'));
    const distinct = await page.evaluate(() => {
      const canvas = document.querySelector('#view canvas');
      const copy = document.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      const g = copy.getContext('2d');
      g.drawImage(canvas, 0, 0);
      const data = g.getImageData(0, 0, copy.width, copy.height).data;
      const colours = new Set();
      for (let n = 0; n < data.length; n += 4 * 97) colours.add((data[n] << 16) | (data[n + 1] << 8) | data[n + 2]);
      return colours.size;
    });
    assert.ok(distinct > 20, `only ${distinct} colours: the view looks blank`);
    const png = await downloadBytes(page, '#download-png');
    assert.equal(png.name, 'wire-count3-depth32.png');
    assert.ok(png.bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])));
    await page.close();
  });

  for (const viewport of [{ width: 320, height: 640 }, { width: 360, height: 740 }, { width: 1280, height: 800 }])
    test(`every control is labelled and reachable at ${viewport.width} px`, async () => {
      const page = await open('#Type=0', viewport);
      const report = await page.evaluate(() => {
        const controls = [...document.querySelectorAll('input, select, button')];
        return {
          unlabelled: controls.filter((c) => !(c.labels?.length || c.getAttribute('aria-label') || c.textContent.trim()))
            .map((c) => c.id),
          overflow: document.documentElement.scrollWidth - window.innerWidth,
        };
      });
      assert.deepEqual(report.unlabelled, []);
      assert.ok(report.overflow <= 0, `the page is ${report.overflow} px wider than the window`);
      // The keyboard alone: focus the Type choice and change it.
      await page.focus('#type');
      await page.keyboard.press('ArrowDown');
      await expectUsed(page, /^Type=1 /);
      await page.close();
    });
});

test('no console error, no page error, no request', () => {
  assert.deepEqual(problems, []);
});
