// The WebAssembly build under Node against the native lobra:
//   - grids of a table of settings agree within the tolerance of the Windows
//     agreement test (lobra_grid_compare decides);
//   - the STL and glTF of the four examples are the bytes lobra writes; OBJ
//     and PLY the same text and faces with vertices within that tolerance.
// Usage: node agreement.mjs BUILD_WEB/lobra_node.js NATIVE_BUILD/bin EXAMPLES_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [wasmGlue, nativeBin, examples] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const lobra = await require(wasmGlue)();
const work = mkdtempSync(join(tmpdir(), 'lobra-agreement-'));
const description = JSON.parse(lobra.UTF8ToString(lobra._lobra_describe()));
const KEYS = description.settings.map((s) => s.key);
const encoder = new TextEncoder();

// The value texts go in as bytes with their lengths, as the page passes them.
function generate(settings) {
  const encoded = KEYS.map((k) => encoder.encode(settings[k] ?? ''));
  const total = encoded.reduce((n, e) => n + e.length, 0);
  const bytes = lobra._malloc(Math.max(1, total)), lengths = lobra._malloc(4 * KEYS.length);
  let at = bytes;
  encoded.forEach((e, k) => {
    lobra.HEAPU8.set(e, at);
    at += e.length;
    lobra.HEAP32[lengths / 4 + k] = e.length;
  });
  const answer = JSON.parse(lobra.UTF8ToString(lobra._lobra_update(bytes, lengths, '.'.charCodeAt(0))));
  lobra._free(bytes);
  lobra._free(lengths);
  return answer;
}

function wasmCsv() {
  const rows = lobra._lobra_grid_rows(), points = lobra._lobra_grid_columns();
  let csv = 'row,point,x,y,z\n';
  for (let i = 0; i < rows; ++i)
    for (let j = 0; j < points; ++j) {
      const at = lobra._lobra_grid_point(i, j) / 8;
      const [x, y, z] = lobra.HEAPF64.subarray(at, at + 3);
      csv += `${i},${j},${x},${y},${z}\n`;
    }
  return csv;
}

function exported(extension) {
  const at = lobra._lobra_export(description.formats.findIndex((f) => f.extension === extension), 1, 0, 800, 600);
  return Buffer.from(lobra.HEAPU8.subarray(at, at + lobra._lobra_export_size()));
}

function setArgs(settings) {
  return Object.entries(settings).flatMap(([k, v]) => ['--set', `${k}=${v}`]);
}

const cases = [];
for (const Type of ['0', '1', '2', '3'])
  for (const aspect of ['0', '1', '2'])
    for (const Crystallized of ['0', '1'])
      cases.push({ Type, 'Aspect rate': aspect, Count: '3', Depth: '20', Crystallized });
cases.push(
  { Type: '1', Count: '2147483647' },
  { Type: '3', Count: '-2147483648', 'Aspect rate': '2' },
  { Type: '0', Count: '1000003', Crystallized: '0' },
  { Type: '2', Count: '0' },
  { Type: '0', Depth: '0', Count: '7' },
  { Type: '1', Depth: '300', Count: '5', Crystallized: '0' },
  { Type: '2', Depth: '-50', Count: '2', 'Aspect rate': '1' },
  { Type: '3', Depth: '1e300', Count: '4' },
  { Type: '0', Depth: '1e-310', Count: '5' },
  { Type: '0', Depth: '2.2250738585072011e-308' },
  { Type: '1', Depth: '1.7976931348623157e308' },
  { Type: '2', Depth: '1.8e308' },
  { Type: '3', Depth: '-0.000001234', Count: '0x1F' },
  { Type: '9', Count: '$7FFFFFFF', Depth: '126.99999999' },
);

let failed = 0;
let differing = 0;
for (const settings of cases) {
  const name = Object.entries(settings).map(([k, v]) => `${k}=${v}`).join(' ');
  generate(settings);
  const wasmPath = join(work, 'wasm.csv'), nativePath = join(work, 'native.csv');
  writeFileSync(wasmPath, wasmCsv());
  execFileSync(join(nativeBin, 'lobra'), ['-q', ...setArgs(settings), '-o', nativePath]);
  const compare = spawnSync(join(nativeBin, 'lobra_grid_compare'), [nativePath, wasmPath], { encoding: 'utf8' });
  const said = (compare.stdout + compare.stderr).trim();
  if (compare.status !== 0) failed = 1;
  if (!/identical/.test(said)) differing += 1;
  console.log(`${compare.status === 0 ? 'agree ' : 'DIFFER'} ${name}: ${said}`);
}

// The four examples: STL and glTF are lobra's bytes. OBJ and PLY hold the
// grid's doubles, whose cosines differ in the last bit between the C
// libraries: the same text and faces, vertices within the grid tolerance.
const ulps = (a, b) => {
  const bits = (v) => {
    const x = new DataView(new ArrayBuffer(8));
    x.setFloat64(0, v);
    const n = x.getBigInt64(0);
    return n < 0n ? -(n & 0x7fffffffffffffffn) - 1n : n;
  };
  const d = bits(a) - bits(b);
  return d < 0n ? -d : d;
};
function closeValues(a, b) {
  if (a.length !== b.length) return false;
  const scale = Math.max(...a.map(Math.abs));
  const scaleUlp = scale * Number.EPSILON;
  return a.every((v, n) => ulps(v, b[n]) <= 2n || Math.abs(v - b[n]) <= 2 * scaleUlp);
}
function objParts(text) {
  const lines = text.toString().split('\n');
  return {
    values: lines.filter((l) => l.startsWith('v ')).flatMap((l) => l.slice(2).split(' ').map(Number)),
    rest: lines.filter((l) => !l.startsWith('v ')).join('\n'),
  };
}
function plyParts(bytes) {
  const end = bytes.indexOf('end_header\n') + 'end_header\n'.length;
  const vertices = Number(/element vertex (\d+)/.exec(bytes.subarray(0, end).toString())[1]);
  const values = [];
  for (let n = 0; n < vertices * 3; ++n) values.push(bytes.readDoubleLE(end + 8 * n));
  return { values, rest: Buffer.concat([bytes.subarray(0, end), bytes.subarray(end + vertices * 24)]) };
}

const FORMATS = ['stl', 'glb', 'obj', 'ply'];
for (const example of ['solid', 'ring', 'shell', 'wire']) {
  const ini = readFileSync(join(examples, `${example}.ini`));
  const p = lobra._malloc(ini.length);
  lobra.HEAPU8.set(ini, p);
  const values = JSON.parse(lobra.UTF8ToString(lobra._lobra_read_ini(p, ini.length)));
  lobra._free(p);
  generate(Object.fromEntries(KEYS.map((k, n) => [k, values[n]])));
  const outs = FORMATS.map((ext) => join(work, `${example}.${ext}`));
  execFileSync(join(nativeBin, 'lobra'), ['-q', join(examples, `${example}.ini`), ...outs.flatMap((o) => ['-o', o])]);
  for (const [n, ext] of FORMATS.entries()) {
    const native = readFileSync(outs[n]), page = exported(ext);
    let verdict;
    if (Buffer.compare(native, page) === 0) {
      verdict = 'same  ';
    } else if (ext === 'obj' || ext === 'ply') {
      const a = ext === 'obj' ? objParts(native) : plyParts(native);
      const b = ext === 'obj' ? objParts(page) : plyParts(page);
      const same = (ext === 'obj' ? a.rest === b.rest : Buffer.compare(a.rest, b.rest) === 0) && closeValues(a.values, b.values);
      verdict = same ? 'close ' : 'DIFFER';
    } else {
      verdict = 'DIFFER';
    }
    if (verdict === 'DIFFER') failed = 1;
    console.log(`${verdict} ${example}.${ext}: ${verdict === 'same  ' ? "the page's download is lobra's bytes"
      : verdict === 'close ' ? 'the same text and faces; vertices within the grid tolerance' : "differs from lobra's"}`);
  }
}
rmSync(work, { recursive: true, force: true });
console.log(`${cases.length} grids compared, ${differing} with last-bit differences`);
process.exit(failed);
