// The packed lobra under Node, installed into a user's project from its
// tarball without the network, against the native lobra: the examples'
// STL, GLB and 3MF and a shape's PNG pictures are lobra's bytes, the
// settings table is lobra --describe's, an unsound shape says so in lobra's
// words, bad values are refused with the error that names them, and memory
// stays flat.
// Needs LOBRA_NPM_TARBALL, LOBRA_NATIVE_BIN and LOBRA_EXAMPLES.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { runInNewContext } from 'node:vm';
import { setFlagsFromString } from 'node:v8';
import { scratchProject } from './scratch.mjs';

const NATIVE = join(process.env.LOBRA_NATIVE_BIN ?? '', 'lobra');
const EXAMPLES = process.env.LOBRA_EXAMPLES ?? '';
const SOURCE = join(import.meta.dirname, '..', '..', '..');

function lobraRun(args) {
  const run = spawnSync(NATIVE, args, { encoding: 'buffer', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.status, 0, run.stderr.toString());
  return run;
}

let project;
let lobra;
before(async () => {
  project = scratchProject({ 'use.mjs': "export { default } from 'lobra';\n" });
  const { default: createLobra } = await import(pathToFileURL(join(project, 'use.mjs')).href);
  lobra = await createLobra();
});

describe('the package', () => {
  test('is an ES module with its types, engines, exports and the MIT licence, at the project version', () => {
    const root = join(project, 'node_modules', 'lobra');
    const manifest = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
    const version = /project\(Lobra VERSION ([0-9.]+)/.exec(readFileSync(join(SOURCE, 'CMakeLists.txt'), 'utf8'))[1];
    assert.equal(manifest.name, 'lobra');
    assert.equal(manifest.version, version);
    assert.equal(manifest.type, 'module');
    assert.equal(manifest.license, 'MIT');
    assert.deepEqual(manifest.exports['.'], { types: './index.d.ts', import: './index.js', default: './index.js' });
    assert.equal(manifest.engines.node, '>=18');
    assert.deepEqual(readdirSync(root).sort(), ['LICENSE', 'README.md', 'bindings.d.ts', 'bindings.js', 'deflate.js',
      'index.d.ts', 'index.js', 'lobra_wasm.js', 'package.json']);
    assert.match(readFileSync(join(root, 'LICENSE'), 'utf8'), /^MIT License/);
    // Nothing beside the module to find: the WebAssembly is inline.
    assert.doesNotMatch(readFileSync(join(root, 'lobra_wasm.js'), 'utf8'), /\.wasm['"]|import\.meta|require\(/);
  });

  test('is imported by a CommonJS program, and required where Node requires ES modules', () => {
    const file = join(project, 'use.cjs');
    writeFileSync(file, `import('lobra').then(async ({ default: createLobra }) => {
  const lobra = await createLobra();
  let required = 'none';
  if (process.features.require_module) {
    const { createLobra: again } = require('lobra');
    required = (await again()).generate({ count: 3 }).facts.vertices;
  }
  console.log(JSON.stringify([lobra.generate({ count: 3 }).facts.vertices, required]));
});
`);
    const run = spawnSync(process.execPath, [file], { cwd: project, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const [imported, required] = JSON.parse(run.stdout);
    assert.equal(imported, lobra.generate({ count: 3 }).facts.vertices);
    assert.equal(required, process.features.require_module ? imported : 'none');
  });

  test('its settings table is lobra --describe\'s', () => {
    const described = JSON.parse(lobraRun(['--describe']).stdout.toString());
    const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
    assert.deepEqual(lobra.settings.map((s) => ({ ...s, range: { ...s.range }, choices: s.choices.map((c) => ({ ...c })) })),
      described.settings.map((s) => ({
        key: s.key,
        name: camel(s.name),
        kind: s.kind,
        default: s.kind === 'boolean' ? s.default !== 0 : s.default,
        range: { low: s.low, high: s.high, step: s.step },
        help: s.description,
        unit: s.unit,
        choices: s.choices,
      })));
    assert.deepEqual(lobra.formats.map((f) => ({ ...f })), described.formats);
    assert.equal(lobra.module, described.module);
  });
});

describe('the examples', () => {
  const examples = readdirSync(EXAMPLES).filter((n) => n.endsWith('.ini')).sort();
  test('are all here', () => assert.ok(examples.length >= 4, examples.join(' ')));
  for (const name of examples)
    test(`${name}: STL, GLB and 3MF are lobra's bytes, and the facts its summary`, () => {
      const path = join(EXAMPLES, name);
      const shape = lobra.generate(lobra.readSettings(readFileSync(path, 'utf8')));
      const out = mkdtempSync(join(tmpdir(), 'lobra-npm-native-'));
      const formats = ['stl', 'glb', '3mf'];
      lobraRun(['-q', path, ...formats.flatMap((f) => ['-o', join(out, `shape.${f}`)])]);
      for (const format of formats)
        assert.ok(Buffer.from(shape.toBytes(format)).equals(readFileSync(join(out, `shape.${format}`))), format);
      // The mesh is the STL's: a float's vertices and the welded triangles.
      const { vertices, faces } = shape.mesh();
      assert.ok(vertices instanceof Float32Array && faces instanceof Uint32Array);
      assert.equal(vertices.length, shape.facts.vertices * 3);
      assert.equal(faces.length, shape.facts.triangles * 3);
      assert.ok(faces.every((v) => v < shape.facts.vertices));
      const stl = readFileSync(join(out, 'shape.stl'));
      assert.equal(stl.readUInt32LE(80), shape.facts.triangles);
      for (const t of [0, shape.facts.triangles - 1])
        for (let corner = 0; corner < 3; ++corner)
          for (let axis = 0; axis < 3; ++axis)
            assert.equal(vertices[faces[t * 3 + corner] * 3 + axis], stl.readFloatLE(84 + t * 50 + 12 + corner * 12 + axis * 4));
      const summary = lobraRun([path]).stderr.toString();
      assert.match(summary, new RegExp(`${shape.facts.vertices} vertices, ${shape.facts.triangles} triangles`));
      assert.equal(shape.facts.sound, true);
      assert.deepEqual(shape.facts.warnings, []);
      shape.delete();
    });
});

test('an unsound shape\'s facts say so, in lobra\'s words', () => {
  const shape = lobra.generate({ type: 'shell', count: 3, depth: 120 });
  const { facts } = shape;
  assert.equal(facts.sound, false);
  assert.ok(facts.check.intersectingPairs > 0);
  assert.equal(facts.warnings.length, 1);
  // The facts are the float mesh's, which lobra writes to an STL.
  const said = lobraRun(['--set', 'Type=2', '--set', 'Count=3', '--set', 'Depth=120', '-o', '-', '-f', 'stl']).stderr.toString();
  assert.ok(said.includes(facts.warnings[0]), `${said}\n${facts.warnings[0]}`);
  assert.match(facts.warnings[0], /^With Count 3 the shell's inner and outer walls cross at Depth 120/);
});

test('a shape that floats cannot hold has the facts of its double mesh, a volume that is no number as NaN', () => {
  const shape = lobra.generate({ type: 'wire', count: 3, depth: 1.7e308 });
  assert.throws(() => shape.factsOf({ precision: 'float' }), /^RangeError: factsOf: .* beyond the 32-bit floats/);
  const { facts } = shape;
  assert.equal(facts.precision, 'double');
  assert.ok(Number.isNaN(facts.volume));
  assert.equal(facts.sound, false);
  assert.ok(facts.warnings.length > 0);
  shape.delete();
});

test('values are read by the module\'s rules, and a shape keeps what it was given', () => {
  const cases = [
    [{}, { type: 0, aspectRate: 0, count: 1, depth: 20, crystallized: true }],
    [{ type: 'ring', aspectRate: '65x17', count: 3, depth: 32.5, crystallized: false },
      { type: 1, aspectRate: 1, count: 3, depth: 32.5, crystallized: false }],
    [{ type: ' "WIRE" ', count: '$1F', depth: '1e2', crystallized: 0 },
      { type: 3, aspectRate: 0, count: 31, depth: 100, crystallized: false }],
    [{ count: -4n, depth: null, crystallized: 7 }, { type: 0, aspectRate: 0, count: -4, depth: 20, crystallized: true }],
  ];
  for (const [given, used] of cases) {
    const shape = lobra.generate(given);
    assert.deepEqual({ ...shape.settings }, used, JSON.stringify(given, (_, v) => (typeof v === 'bigint' ? `${v}n` : v)));
    shape.delete();
  }
  assert.deepEqual({ ...lobra.generate({ count: 'three', type: 9 }, { lenient: true }).settings },
    { type: 9, aspectRate: 0, count: 1, depth: 20, crystallized: true });
  assert.deepEqual(lobra.readSettings('[setup]\r\ncount = 5\nCount=6\nDepth="2.5"\nJunk=1\n'),
    { type: 0, aspectRate: 0, count: 5, depth: 2.5, crystallized: true });
  // UTF-16 with its byte-order mark, as Notepad saves it.
  const utf16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('[Setup]\r\nType=2\r\n', 'utf16le')]);
  assert.equal(lobra.readSettings(new Uint8Array(utf16)).type, 2);
});

test('lenient, a number the module would not read is read as that line of a settings file is', () => {
  const defaults = { type: 0, aspectRate: 0, count: 1, depth: 20, crystallized: true };
  const cases = [
    [{ count: 2.5 }, {}],
    [{ count: 2 ** 31 }, {}],
    [{ count: -(2n ** 40n) }, {}],
    [{ count: 1e21 }, {}],
    [{ depth: Infinity }, {}],
    [{ depth: -Infinity }, {}],
    [{ depth: NaN }, {}],
    [{ crystallized: 0.5 }, {}],
    [{ type: 2.5, count: 4 }, { count: 4 }],
    [{ type: 2 ** 40 }, {}],
  ];
  for (const [given, changed] of cases) {
    const shape = lobra.generate(given, { lenient: true });
    assert.deepEqual({ ...shape.settings }, { ...defaults, ...changed }, String(Object.values(given)));
    shape.delete();
  }
  // Not a value of the wrong type, though.
  assert.throws(() => lobra.generate({ depth: [1] }, { lenient: true }), TypeError);
});

test('a module whose memory is full says so, and works again once shapes are deleted', async () => {
  // A Lobra of its own: shapes are kept, never deleted, until the module's
  // memory can hold no more.
  const { default: createLobra } = await import(pathToFileURL(join(project, 'use.mjs')).href);
  const full = await createLobra();
  const shapes = [];
  const message = /^(generate|readSettings|mesh|facts|factsOf|toBytes): the module's memory is full \(\d+ MiB\): delete\(\) the shapes no longer used$/;
  const settings = { aspectRate: 2, count: 5, depth: 40 };
  assert.throws(() => {
    for (;;) shapes.push(full.generate(settings));
  }, (e) => e instanceof RangeError && message.test(e.message) && e.message.startsWith('generate'));
  assert.ok(shapes.length > 100, `${shapes.length} shapes`);
  const calls = [
    () => full.generate(settings),
    () => full.readSettings(`[Setup]\n;${'x'.repeat(2 ** 24)}\n`),
    () => shapes[0].facts,
    () => shapes[1].mesh({ precision: 'double' }),
    () => shapes[2].toBytes('png', { size: [4096, 4096] }),
    () => shapes[3].toBytes('3mf'),
  ];
  for (const call of calls) {
    try {
      call();
    } catch (e) {
      assert.ok(e instanceof RangeError && message.test(e.message), `${call}: ${e}`);
    }
  }
  // Failing again and again wears nothing of the module down.
  let refused = 0;
  for (let n = 0; n < 200000; ++n) {
    try {
      full.generate(settings).delete();
    } catch (e) {
      if (e instanceof RangeError && message.test(e.message)) refused += 1;
    }
  }
  assert.equal(refused, 200000);
  for (const shape of shapes) shape.delete();
  const shape = full.generate({ type: 2, count: 3, depth: 25 });
  const again = lobra.generate({ type: 2, count: 3, depth: 25 });
  for (const format of ['stl', '3mf', 'glb']) assert.deepEqual(shape.toBytes(format), again.toBytes(format), format);
  assert.deepEqual(shape.facts, again.facts);
  shape.delete();
  again.delete();
});

test('bad values throw a TypeError or RangeError that names them', () => {
  const shape = lobra.generate({ count: 2 });
  const cases = [
    [() => lobra.generate({ cuont: 3 }), TypeError, /unknown setting "cuont"; the settings are: type, aspectRate/],
    [() => lobra.generate({ Count: 3 }), TypeError, /unknown setting "Count"/],
    [() => lobra.generate('Count=3'), TypeError, /generate takes an object of settings, not string/],
    [() => lobra.generate({ count: 2.5 }), RangeError, /^count=2.5 is not an integer$/],
    [() => lobra.generate({ count: 2 ** 31 }), RangeError, /^count=2147483648 is beyond the 32-bit integers/],
    [() => lobra.generate({ count: true }), TypeError, /^count takes an integer or a text, not boolean$/],
    [() => lobra.generate({ count: 'three' }), RangeError, /^count="three" is not an integer: the module would use its default, 1/],
    [() => lobra.generate({ depth: NaN }), RangeError, /^depth=NaN is not a finite number$/],
    [() => lobra.generate({ depth: '12,5' }), RangeError, /^depth="12,5" is not a number/],
    [() => lobra.generate({ depth: [1] }), TypeError, /^depth takes a number or a text, not an array$/],
    [() => lobra.generate({ type: 7 }), RangeError, /^type=7 is none of the module's: 0 \(solid\), 1 \(ring\)/],
    [() => lobra.generate({ aspectRate: 'square' }), RangeError, /^aspectRate="square" is not an integer/],
    [() => lobra.generate({ crystallized: {} }), TypeError, /^crystallized takes a boolean, an integer or a text, not object$/],
    [() => lobra.generate({ count: 'x'.repeat(3000) }), RangeError, /^count="x{37}\.\.\." is longer than the module reads/],
    [() => lobra.generate({}, { lenient: 1 }), TypeError, /^lenient takes true or false, not number$/],
    [() => lobra.generate({}, { strict: true }), TypeError, /^generate: unknown option "strict"; the options are: lenient$/],
    [() => lobra.readSettings(42), TypeError, /^readSettings takes a settings file's text or bytes, not number$/],
    [() => shape.mesh({ precision: 'half' }), RangeError, /^mesh: precision is 'float' or 'double', not "half"$/],
    [() => shape.mesh({ scale: 0 }), RangeError, /^mesh: scale must be a positive finite number, not 0$/],
    [() => shape.mesh({ scale: '2' }), TypeError, /^mesh: scale takes a number, not string$/],
    [() => shape.mesh({ scale: 1e39 }), RangeError, /^mesh: z of point 0 of row 0 is -9.921875e\+38, beyond the 32-bit floats/],
    [() => shape.factsOf({ scale: -1 }), RangeError, /^factsOf: scale must be a positive finite number, not -1$/],
    [() => shape.mesh({ precison: 'double' }), TypeError, /^mesh: unknown option "precison"/],
    [() => shape.toBytes('stp'), RangeError, /^unknown format "stp"; the formats are: stl, obj, ply, 3mf, glb, png, csv, json$/],
    [() => shape.toBytes(3), TypeError, /^toBytes takes a format such as 'stl', not number$/],
    [() => shape.toBytes('png', { size: [8, 600] }), RangeError, /^toBytes: a picture is 16 to 8192 pixels a side, not 8x600$/],
    [() => shape.toBytes('png', { size: '800x600' }), TypeError, /^toBytes: size takes two numbers/],
    [() => shape.toBytes('stl', { ascii: 'yes' }), TypeError, /^toBytes: ascii takes true or false, not string$/],
    [() => shape.toBytes('stl', { scale: 1e39 }), RangeError, /^toBytes: .*beyond the 32-bit floats/],
  ];
  for (const [call, type, message] of cases) assert.throws(call, (e) => e.constructor === type && message.test(e.message), String(call));
  // A double mesh holds what floats cannot.
  assert.ok(shape.mesh({ precision: 'double', scale: 1e39 }).vertices instanceof Float64Array);
  shape.delete();
  shape.delete();
  assert.equal(shape.deleted, true);
  for (const call of [() => shape.mesh(), () => shape.facts, () => shape.toBytes('stl'), () => shape.factsOf()])
    assert.throws(call, /this shape has been deleted/);
});

test('the formats are lobra\'s, with its options', () => {
  const shape = lobra.generate({ type: 1, count: 5, depth: 12.25 });
  const out = mkdtempSync(join(tmpdir(), 'lobra-npm-native-'));
  const set = ['--set', 'Type=1', '--set', 'Count=5', '--set', 'Depth=12.25'];
  // Byte for byte. CSV and JSON hold the grid's doubles, whose cosines may
  // differ in the last bit between the C libraries, as the agreement test of
  // the page allows. A PNG is deflated in pieces of rows that join into one
  // stream: the sizes give one piece, whole ones, a short last one, and
  // pieces of as few rows as a wide picture has.
  const digest = (b) => createHash('sha256').update(b).digest('hex');
  const cases = [
    ['stl', { ascii: true, scale: 20 }, ['--ascii', '--scale', '20']],
    ['STL', { scale: 0.5 }, ['--scale', '0.5']],
    ['3MF', { scale: 2.5 }, ['--scale', '2.5']],
    ['.glb', {}, []],
    ['png', { size: [64, 48] }, ['--size', '64x48']],
    ['png', {}, []],
    ['PNG', { size: [16, 16] }, ['--size', '16x16']],
    ['png', { size: [1000, 333] }, ['--size', '1000x333']],
    ['png', { size: [17, 1025] }, ['--size', '17x1025']],
    ['png', { size: [8192, 40] }, ['--size', '8192x40']],
    ['png', { size: [3000, 2000] }, ['--size', '3000x2000']],
  ];
  for (const [format, options, args] of cases) {
    const file = join(out, `shape.${format.replace('.', '').toLowerCase()}`);
    lobraRun(['-q', ...set, ...args, '-o', file]);
    const bytes = Buffer.from(shape.toBytes(format, options));
    assert.equal(digest(bytes), digest(readFileSync(file)), `${format} ${args.join(' ')}`);
  }
  shape.delete();
});

// The module's memory grows as it needs and never shrinks: flat means that
// it grows no more once warm.
describe('memory', () => {
  const churn = (count, keep) => {
    for (let n = 0; n < count; ++n) {
      const shape = lobra.generate({ type: n % 4, count: n % 13, depth: n % 50 });
      if (n % 100 === 0) shape.mesh();
      if (!keep) shape.delete();
    }
  };
  test('stays flat over 20,000 shapes deleted', () => {
    churn(2000, false);
    const warm = lobra.memoryBytes;
    churn(20000, false);
    assert.equal(lobra.memoryBytes, warm);
  });

  test('comes back from shapes that are only let go of', async () => {
    setFlagsFromString('--expose-gc');
    const gc = runInNewContext('gc');
    // Every shape holds a grid of some 200 KB: 20,000 kept would be 4 GB,
    // more than the module can have; when they are given back is the
    // collector's choice, so only that bound is asserted.
    const start = lobra.memoryBytes;
    for (let round = 0; round < 40; ++round) {
      churn(500, true);
      gc();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    assert.ok(lobra.memoryBytes < start + 2 ** 30, `${start} -> ${lobra.memoryBytes}`);
  });
});
