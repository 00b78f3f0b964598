// The WebAssembly library behind a few plain functions. The settings table
// and the format table come from it: no key, default or description is
// written here.
import createLobraModule from 'lobra-wasm';

const encoder = new TextEncoder();

// Starts the library; resolves to its functions and its description
// ({ module, section, settings: [...], formats: [...], colour }).
export async function load() {
  const wasm = await createLobraModule();
  const description = JSON.parse(wasm.UTF8ToString(wasm._lobra_describe()));
  return { description, ...functionsOf(wasm, description) };
}

function functionsOf(wasm, description) {
  // Calls `use` with the value texts of every object in `list` in the
  // module's memory: their UTF-8 bytes one after another, and their lengths.
  function withTexts(list, use) {
    const encoded = list.flatMap((texts) => description.settings.map((s) => encoder.encode(texts[s.key] ?? '')));
    const total = encoded.reduce((n, e) => n + e.length, 0);
    const bytes = wasm._malloc(Math.max(1, total));
    const lengths = wasm._malloc(4 * Math.max(1, encoded.length));
    try {
      let at = bytes;
      encoded.forEach((e, k) => {
        wasm.HEAPU8.set(e, at);
        at += e.length;
        wasm.HEAP32[lengths / 4 + k] = e.length;
      });
      return use(bytes, lengths);
    } finally {
      wasm._free(bytes);
      wasm._free(lengths);
    }
  }

  // Pictures of the shapes of several sets of texts, all at one scale:
  // an RGBA array of width x height pixels for each.
  function variations(list, separator, width, height) {
    if (list.length === 0) return [];
    const at = withTexts(list, (bytes, lengths) =>
      wasm._lobra_variations(bytes, lengths, list.length, separator.charCodeAt(0), width, height));
    const size = width * height * 4;
    return list.map((_, n) => new Uint8ClampedArray(wasm.HEAPU8.buffer.slice(at + n * size, at + (n + 1) * size)));
  }

  // Generates from the value texts (an object keyed by the settings' keys),
  // reading "Depth" with `separator`. Returns, per key, the value used and how
  // its text was read, the facts of the mesh in view, and the mesh and lines.
  function generate(texts, separator) {
    const answer = JSON.parse(wasm.UTF8ToString(withTexts([texts], (bytes, lengths) =>
      wasm._lobra_update(bytes, lengths, separator.charCodeAt(0)))));
    const vertices = wasm._lobra_vertex_count();
    const indices = wasm._lobra_index_count();
    // Copies: the module's memory is reused by the next call.
    const f32 = (p, n) => wasm.HEAPF32.slice(p / 4, p / 4 + n);
    return {
      used: Object.fromEntries(answer.settings.map((s) => [s.key, s.value])),
      readings: Object.fromEntries(answer.settings.map((s) => [s.key, s.reading])),
      facts: answer.facts,
      factsOf: answer.factsOf,  // "float" (STL, 3MF, glTF) or "double" (OBJ, PLY)
      floatsCannot: answer.floatsCannot,  // why STL, 3MF and glTF cannot hold the shape, or ""
      doublesCannot: answer.doublesCannot,
      height: answer.height,  // the unscaled shape's height, which a real height scales
      mesh: {
        positions: f32(wasm._lobra_positions(), vertices * 3),
        normals: f32(wasm._lobra_normals(), vertices * 3),
        index: wasm.HEAPU32.slice(wasm._lobra_indices() / 4, wasm._lobra_indices() / 4 + indices),
      },
      lines: f32(wasm._lobra_grid_lines(), wasm._lobra_grid_line_floats()),
    };
  }

  // A typed value as the module's reader would take it from a line of a file:
  // blanks around it and one pair of quotes taken off.
  function asRead(text) {
    const bytes = encoder.encode(text);
    const p = wasm._malloc(Math.max(1, bytes.length));
    try {
      wasm.HEAPU8.set(bytes, p);
      return JSON.parse(wasm.UTF8ToString(wasm._lobra_as_read(p, bytes.length)));
    } finally {
      wasm._free(p);
    }
  }

  // The current shape as a file of the format with this extension; or
  // { error } saying why it cannot be written.
  function exportFile(extension, { scale = 1, ascii = false, width = 800, height = 600 } = {}) {
    const index = description.formats.findIndex((f) => f.extension === extension);
    const at = wasm._lobra_export(index, scale, ascii ? 1 : 0, width, height);
    if (at === 0) return { error: wasm.UTF8ToString(wasm._lobra_export_status()) };
    return { bytes: wasm.HEAPU8.slice(at, at + wasm._lobra_export_size()) };
  }

  // The value texts that the module reads from an INI file's bytes, keyed.
  function readIni(bytes) {
    const p = wasm._malloc(Math.max(1, bytes.length));
    try {
      wasm.HEAPU8.set(bytes, p);
      const values = JSON.parse(wasm.UTF8ToString(wasm._lobra_read_ini(p, bytes.length)));
      const texts = Object.fromEntries(description.settings.map((s, k) => [s.key, values[k]]));
      return { texts, found: values.filter((v) => v !== '').length };
    } finally {
      wasm._free(p);
    }
  }

  return { variations, generate, asRead, exportFile, readIni };
}
