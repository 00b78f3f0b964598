// The WebAssembly library behind a few plain methods, from the npm package
// lobra. The settings table and the format table come from it: no key,
// default or description is written here, nor how a key names a setting.
import { createLobraModule } from 'lobra/bindings';

const encoder = new TextEncoder();

// Starts the library; resolves to a Library, whose description is
// { module, section, settings: [...], formats: [...], colour }.
export async function load() {
  return new Library(await createLobraModule());
}

// The module's answers are read from its memory, which the next call
// reuses: what is kept is copied.
class Library {
  constructor(wasm) {
    this.wasm = wasm;
    this.description = JSON.parse(wasm.UTF8ToString(wasm._lobra_describe()));
    this.keys = new Map();  // what keyOf found, by its question
    // The most UTF-16 units of a value the module reads from a line of the
    // settings file (2047); the page holds no more of any text, so a huge
    // value in a link or a field costs no more than the module reads of it.
    this.lineUnits = wasm._lobra_value_units();
    // The most bytes of a file of parameter sets that lobra -p reads.
    this.setsBytes = wasm._lobra_sets_max_bytes();
  }

  // Calls `use` with `bytes` in the module's memory: their address and size.
  withBytes(bytes, use) {
    const { wasm } = this;
    const at = wasm._malloc(Math.max(1, bytes.length));
    try {
      wasm.HEAPU8.set(bytes, at);
      return use(at, bytes.length);
    } finally {
      wasm._free(at);
    }
  }

  // Calls `use` with the value texts of every object in `list` in the
  // module's memory: their UTF-8 bytes one after another, and their lengths.
  withTexts(list, use) {
    const { wasm } = this;
    const encoded = list.flatMap((texts) => this.description.settings.map((s) => encoder.encode(texts[s.key] ?? '')));
    const bytes = new Uint8Array(encoded.reduce((n, e) => n + e.length, 0));
    encoded.reduce((at, e) => (bytes.set(e, at), at + e.length), 0);
    const lengths = wasm._malloc(4 * Math.max(1, encoded.length));
    try {
      encoded.forEach((e, k) => { wasm.HEAP32[lengths / 4 + k] = e.length; });
      return this.withBytes(bytes, (at) => use(at, lengths));
    } finally {
      wasm._free(lengths);
    }
  }

  json(pointer) {
    return JSON.parse(this.wasm.UTF8ToString(pointer));
  }

  // Pictures of the shapes of several sets of texts, all at one scale:
  // an RGBA array of width x height pixels for each.
  variations(list, separator, width, height) {
    if (list.length === 0) return [];
    const at = this.withTexts(list, (bytes, lengths) =>
      this.wasm._lobra_variations(bytes, lengths, list.length, separator.charCodeAt(0), width, height));
    const size = width * height * 4;
    return list.map((_, n) => new Uint8ClampedArray(this.wasm.HEAPU8.buffer.slice(at + n * size, at + (n + 1) * size)));
  }

  // Generates from the value texts (an object keyed by the settings' keys),
  // reading "Depth" with `separator`. Returns, per key, the value used and how
  // its text was read, the facts of the mesh in view, and the mesh and lines.
  // With `fitSide` (millimetres), also the scale that makes the shape's
  // largest side that long, as lobra --fit does; 0 where it has no size.
  generate(texts, separator, fitSide = 0) {
    const answer = this.withTexts([texts], (bytes, lengths) =>
      this.json(this.wasm._lobra_update(bytes, lengths, separator.charCodeAt(0))));
    return {
      used: Object.fromEntries(answer.settings.map((s) => [s.key, s.value])),
      readings: Object.fromEntries(answer.settings.map((s) => [s.key, s.reading])),
      // A number that is not finite is left out of the module's answer.
      facts: { volume: null, ...answer.facts },
      factsOf: answer.factsOf,  // "float" (STL, 3MF, glTF) or "double" (OBJ, PLY)
      floatsCannot: answer.floatsCannot,  // why STL, 3MF and glTF cannot hold the shape, or ""
      doublesCannot: answer.doublesCannot,
      height: answer.height ?? 0,  // the unscaled shape's height, which a real height scales
      fitScale: fitSide > 0 ? this.wasm._lobra_fit_scale(fitSide) : 0,
      ...this.drawing(),
    };
  }

  // The last shape's mesh for the view, and its grid lines.
  drawing() {
    const { wasm } = this;
    const vertices = wasm._lobra_vertex_count();
    const f32 = (p, n) => wasm.HEAPF32.slice(p / 4, p / 4 + n);
    const index = wasm._lobra_indices() / 4;
    return {
      mesh: {
        positions: f32(wasm._lobra_positions(), vertices * 3),
        normals: f32(wasm._lobra_normals(), vertices * 3),
        index: wasm.HEAPU32.slice(index, index + wasm._lobra_index_count()),
      },
      lines: f32(wasm._lobra_grid_lines(), wasm._lobra_grid_line_floats()),
    };
  }

  // The exact check of one mesh of the shape of these texts, which costs
  // more than generating it: in `precision` ("float" or "double") at
  // `scale`. { sound, check: { counts }, warnings: [sentences] }, or
  // { cannot: why } where that mesh cannot hold the shape.
  check(texts, separator, precision, scale) {
    return this.withTexts([texts], (bytes, lengths) => this.json(this.wasm._lobra_check(bytes, lengths,
      separator.charCodeAt(0), precision === 'float' ? 0 : 1, scale)));
  }

  // Whether the shape of picture `n` of the last strip of variations is
  // sound.
  variationSound(n) {
    return this.wasm._lobra_variation_sound(n) === 1;
  }

  // A typed value as the module's reader would take it from a line of a file:
  // blanks around it and one pair of quotes taken off.
  asRead(text) {
    return this.withBytes(encoder.encode(text), (at, size) => this.json(this.wasm._lobra_as_read(at, size)));
  }

  // A number setting's value written with a point or with `separator`, in
  // the form the module reads with `separator`, as lobra -p and --vary hand
  // it on; null for any other text.
  numberWithSeparator(text, separator) {
    return this.withBytes(encoder.encode(text), (at, size) =>
      this.json(this.wasm._lobra_number_with_separator(at, size, separator.charCodeAt(0))));
  }

  // The setting's key that `key` names as the module matches keys (ASCII
  // case folded; with `trim`, spaces and tabs around it taken off), or one
  // of `words` that it names so; null for none.
  keyOf(key, { trim = false, words = [] } = {}) {
    const names = [...this.description.settings.map((s) => s.key), ...words];
    const question = `${trim ? 1 : 0}\0${names.join('\0')}\0\0${key}`;
    if (!this.keys.has(question)) {
      // Links and files may hold any number of keys: the answers kept stay few.
      if (this.keys.size >= 4096) this.keys.clear();
      const list = encoder.encode(names.join('\0'));
      const n = this.withBytes(encoder.encode(key), (at, size) => this.withBytes(list, (namesAt, namesSize) =>
        this.wasm._lobra_key_of(at, size, namesAt, namesSize, trim ? 1 : 0)));
      this.keys.set(question, n < 0 ? null : names[n]);
    }
    return this.keys.get(question);
  }

  // A file of parameter sets (its bytes, a Uint8Array) read by the rules
  // lobra -p reads it by: UTF-8, or UTF-16 with its byte-order mark, which
  // the library tells apart, so the page never decodes the file itself.
  // { fault: '' or why it is none, sets: [{ name, object, again, values:
  // [[key, text, kind]] }] } (the binding lobra_read_sets).
  readSets(bytes) {
    return this.withBytes(bytes, (at, size) => this.json(this.wasm._lobra_read_sets(at, size)));
  }

  // The shortest text that reads back as `value`, as lobra writes numbers.
  shortestText(value) {
    return this.wasm.UTF8ToString(this.wasm._lobra_shortest_text(value));
  }

  // The current shape as a file of the format with this extension; or
  // { error } saying why it cannot be written.
  exportFile(extension, { scale = 1, ascii = false, width = 800, height = 600 } = {}) {
    const { wasm } = this;
    const index = this.description.formats.findIndex((f) => f.extension === extension);
    const at = wasm._lobra_export(index, scale, ascii ? 1 : 0, width, height);
    if (at === 0) return { error: wasm.UTF8ToString(wasm._lobra_export_status()) };
    return { bytes: wasm.HEAPU8.slice(at, at + wasm._lobra_export_size()) };
  }

  // The value texts that the module reads from an INI file's bytes, keyed.
  readIni(bytes) {
    const values = this.withBytes(bytes, (at, size) => this.json(this.wasm._lobra_read_ini(at, size)));
    const texts = Object.fromEntries(this.description.settings.map((s, k) => [s.key, values[k]]));
    return { texts, found: values.filter((v) => v !== '').length };
  }
}
