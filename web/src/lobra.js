// The WebAssembly module: the generator, the settings parsers, the INI
// scanner and the mesh writers, behind a few plain functions.
import createLobraModule from 'lobra-wasm';

export const KEYS = ['Type', 'Aspect rate', 'Count', 'Depth', 'Crystallized'];
export const DEFAULTS = { Type: 0, 'Aspect rate': 0, Count: 1, Depth: 20, Crystallized: 1 };
export const FORMATS = { stl: 0, obj: 1, ply: 2, glb: 3 };

let wasm;

export async function load() {
  wasm = await createLobraModule();
}

function withStrings(texts, body) {
  const pointers = texts.map((t) => {
    const size = wasm.lengthBytesUTF8(t) + 1;
    const p = wasm._malloc(size);
    wasm.stringToUTF8(t, p, size);
    return p;
  });
  try {
    return body(pointers);
  } finally {
    pointers.forEach((p) => wasm._free(p));
  }
}

// Generates from the five value texts; returns the settings used, which keys
// fell back to their default, and the mesh and facts to show.
export function generate(texts, separator) {
  const defaulted = withStrings(KEYS.map((k) => texts[k] ?? ''), (p) =>
    wasm._lobra_update(p[0], p[1], p[2], p[3], p[4], separator.charCodeAt(0)));
  const f = wasm.HEAPF64.subarray(wasm._lobra_facts() / 8, wasm._lobra_facts() / 8 + 16);
  const vertices = wasm._lobra_vertex_count();
  const indices = wasm._lobra_index_count();
  // Copies: the module's memory is reused by the next call.
  const positions = wasm.HEAPF32.slice(wasm._lobra_positions() / 4, wasm._lobra_positions() / 4 + vertices * 3);
  const normals = wasm.HEAPF32.slice(wasm._lobra_normals() / 4, wasm._lobra_normals() / 4 + vertices * 3);
  const index = wasm.HEAPU32.slice(wasm._lobra_indices() / 4, wasm._lobra_indices() / 4 + indices);
  const lines = wasm.HEAPF32.slice(wasm._lobra_grid_lines() / 4, wasm._lobra_grid_lines() / 4 + wasm._lobra_grid_line_floats());
  return {
    used: { Type: f[12], 'Aspect rate': f[13], Count: f[14], Depth: f[15], Crystallized: wasm._lobra_crystallized() },
    defaulted: Object.fromEntries(KEYS.map((k, n) => [k, (defaulted >> n) & 1 ? true : false])),
    facts: {
      rows: f[0], points: f[1], vertices: f[2], triangles: f[3], volume: f[4], closed: f[5] === 1,
      low: [f[6], f[7], f[8]], high: [f[9], f[10], f[11]],
    },
    mesh: { positions, normals, index },
    lines,
  };
}

// The current shape's file in `format` (a key of FORMATS), or null when the
// format cannot hold its coordinates.
export function exportMesh(format) {
  const at = wasm._lobra_export(FORMATS[format]);
  if (at === 0) return null;
  return wasm.HEAPU8.slice(at, at + wasm._lobra_export_size());
}

// The five value texts that the module reads from an INI file's bytes.
export function readIni(bytes) {
  const p = wasm._malloc(Math.max(1, bytes.length));
  try {
    wasm.HEAPU8.set(bytes, p);
    const found = wasm._lobra_read_ini(p, bytes.length);
    const texts = Object.fromEntries(KEYS.map((k, n) => [k, wasm.UTF8ToString(wasm._lobra_ini_value(n))]));
    return { texts, found };
  } finally {
    wasm._free(p);
  }
}
