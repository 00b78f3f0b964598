// Lobed solids of revolution: the Lobra library compiled to WebAssembly,
// with the settings, meshes and files of the lobra command. The library
// does the work; this module checks what a program hands it and translates
// between JavaScript's values and the library's. The settings table, the
// format table and the rules that read a value come from the library: no
// key, default or range is written here.
import { Deflate, deflate, deflateRaw } from './deflate.js';
import createLobraModule from './lobra_wasm.js';

const encoder = new TextEncoder();
const INT32_LOW = -(2 ** 31);
const INT32_HIGH = 2 ** 31 - 1;
const PICTURE_SIDE_LOW = 16;
const PICTURE_SIDE_HIGH = 8192;
// The most memory the module may grow to (emscripten's heap ceiling).
const MEMORY_HIGH = 2 ** 31;
// Shapes are made only by Lobra.generate.
const making = Symbol('making a shape');
// zlib's flush that ends a piece on a byte boundary, open for the next.
const SYNC_FLUSH = 2;
// Thrown where malloc has no memory to give, for Bridge.guarded to name.
const FULL = Symbol('the module\'s memory is full');

// "aspect_rate" -> "aspectRate"
const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());

// A value as a message shows it.
function shown(value) {
  if (typeof value === 'string') return JSON.stringify(value.length > 40 ? `${value.slice(0, 37)}...` : value);
  if (typeof value === 'bigint') return `${value}n`;
  if (Object.is(value, -0)) return '-0';
  return String(value);
}

function typeName(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value;
}

function isPlainObject(value) {
  if (typeof value !== 'object' || value === null) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// The options object of a method: undefined, or a plain object holding no
// key but `allowed`.
function optionsOf(method, options, allowed) {
  if (options === undefined) return {};
  if (!isPlainObject(options)) throw new TypeError(`${method} takes an options object, not ${typeName(options)}`);
  for (const key of Object.keys(options))
    if (!allowed.includes(key))
      throw new TypeError(`${method}: unknown option ${shown(key)}; the options are: ${allowed.join(', ')}`);
  return options;
}

function scaleOf(method, scale) {
  if (scale === undefined) return 1;
  if (typeof scale !== 'number') throw new TypeError(`${method}: scale takes a number, not ${typeName(scale)}`);
  if (!(Number.isFinite(scale) && scale > 0))
    throw new RangeError(`${method}: scale must be a positive finite number, not ${shown(scale)}`);
  return scale;
}

function precisionOf(method, precision) {
  if (precision === undefined) return 'float';
  if (typeof precision !== 'string')
    throw new TypeError(`${method}: precision takes 'float' or 'double', not ${typeName(precision)}`);
  if (precision !== 'float' && precision !== 'double')
    throw new RangeError(`${method}: precision is 'float' or 'double', not ${shown(precision)}`);
  return precision;
}

// The library's answers are read from its memory, which the next call
// reuses: what is kept is copied.
class Bridge {
  constructor(wasm) {
    this.wasm = wasm;
    this.description = JSON.parse(wasm.UTF8ToString(wasm._lobra_describe()));
  }

  json(pointer) {
    return JSON.parse(this.wasm.UTF8ToString(pointer));
  }

  text(pointer) {
    return this.wasm.UTF8ToString(pointer);
  }

  // The error of a module whose memory is full. What the library's C++
  // throws then reaches JavaScript as a bare number (this build catches no
  // C++ exception); the module stays as it was and works again once shapes
  // are deleted.
  full(method) {
    const mib = Math.round(this.wasm.HEAPU8.buffer.byteLength / 2 ** 20);
    return new RangeError(`${method}: the module's memory is full (${mib} MiB): delete() the shapes no longer used`);
  }

  // Whether the module's memory has grown as far as it can: to the heap's
  // ceiling, or so far that even a megabyte more is not to be had.
  filled() {
    const { wasm } = this;
    if (wasm.HEAPU8.buffer.byteLength > MEMORY_HIGH - 2 ** 26) return true;
    const probe = wasm._malloc(2 ** 20);
    if (probe === 0) return true;
    wasm._free(probe);
    return false;
  }

  // Runs `use`, turning the library's ways of failing for a full memory
  // into full(): a bare number (its C++ bad_alloc), or the module's abort,
  // which its operator new calls where it finds no memory.
  guarded(method, use) {
    const { wasm } = this;
    const stack = wasm.stackSave();
    try {
      return use();
    } catch (error) {
      // A throw out of the module leaves its stack pointer where the throw
      // found it: given back, so that failing calls do not wear the stack
      // down into the module's data.
      wasm.stackRestore(stack);
      if (typeof error === 'number' || error === FULL) throw this.full(method);
      if (error instanceof WebAssembly.RuntimeError && error.message.startsWith('Aborted(') && this.filled())
        throw this.full(method);
      throw error;
    }
  }

  // `size` bytes of the module's memory; malloc gives 0 when it has none.
  allocate(size) {
    const at = this.wasm._malloc(size);
    if (at === 0) throw FULL;
    return at;
  }

  // Calls `use` with `bytes` in the module's memory: their address and size.
  withBytes(bytes, use) {
    const { wasm } = this;
    const at = this.allocate(Math.max(1, bytes.length));
    try {
      wasm.HEAPU8.set(bytes, at);
      return use(at, bytes.length);
    } finally {
      wasm._free(at);
    }
  }

  // Calls `use` with the five value texts (UTF-8 bytes, in table order) in
  // the module's memory: their bytes one after another, and their lengths.
  withTexts(texts, use) {
    const { wasm } = this;
    const bytes = new Uint8Array(texts.reduce((n, t) => n + t.length, 0));
    texts.reduce((at, t) => (bytes.set(t, at), at + t.length), 0);
    const lengths = this.allocate(4 * texts.length);
    try {
      texts.forEach((t, k) => {
        wasm.HEAP32[lengths / 4 + k] = t.length;
      });
      return this.withBytes(bytes, (at) => use(at, lengths));
    } finally {
      wasm._free(lengths);
    }
  }

  // A typed value as the module's reader takes it from a line of a file:
  // blanks around it and one pair of quotes taken off.
  asRead(text) {
    return this.withBytes(encoder.encode(text), (at, size) => this.json(this.wasm._lobra_as_read(at, size)));
  }

  shortestText(value) {
    return this.text(this.wasm._lobra_shortest_text(value));
  }

  // Which of `names` the text names, as the module matches its keys (ASCII
  // case folded): its index, or -1.
  nameOf(text, names) {
    const list = encoder.encode(names.join('\0'));
    return this.withBytes(encoder.encode(text), (at, size) =>
      this.withBytes(list, (namesAt, namesSize) => this.wasm._lobra_key_of(at, size, namesAt, namesSize, 0)));
  }
}

// The settings table's rows, as this package gives them.
function settingOf(row) {
  const boolean = row.kind === 'boolean';
  return Object.freeze({
    key: row.key,
    name: camel(row.name),
    kind: row.kind,
    default: boolean ? row.default !== 0 : row.default,
    range: Object.freeze({ low: row.low, high: row.high, step: row.step }),
    help: row.description,
    unit: row.unit,
    choices: Object.freeze(row.choices.map((c) => Object.freeze({ value: c.value, name: c.name, label: c.label }))),
  });
}

function formatOf(row) {
  return Object.freeze({ ...row });
}

// A settings value as the module's text of it; throws for a value of the
// wrong type and, unless `lenient`, for a number the module would not read
// (lenient, such a number is handed on as its text, which the module reads
// as it reads that line of a settings file).
function textOf(bridge, setting, value, lenient) {
  const { name } = setting;
  if (typeof value === 'string') {
    const text = bridge.asRead(value);
    // A choice by its name ("ring" for type 1), in any case.
    const n = setting.choices.length > 0 ? bridge.nameOf(text, setting.choices.map((c) => c.name)) : -1;
    return n >= 0 ? String(setting.choices[n].value) : text;
  }
  if (setting.kind === 'boolean' && typeof value === 'boolean') return value ? '1' : '0';
  if (setting.kind === 'number') {
    if (typeof value !== 'number')
      throw new TypeError(`${name} takes a number or a text, not ${typeName(value)}`);
    if (!Number.isFinite(value)) {
      if (lenient) return String(value);
      throw new RangeError(`${name}=${shown(value)} is not a finite number`);
    }
    return bridge.shortestText(value);
  }
  if (typeof value === 'number' || typeof value === 'bigint') {
    if (typeof value === 'number' && !Number.isInteger(value)) {
      if (lenient) return String(value);
      throw new RangeError(`${name}=${shown(value)} is not an integer`);
    }
    const integer = BigInt(value);
    if (integer < BigInt(INT32_LOW) || integer > BigInt(INT32_HIGH)) {
      if (lenient) return integer.toString();
      throw new RangeError(`${name}=${shown(value)} is beyond the 32-bit integers that the module reads ` +
        `(${INT32_LOW} to ${INT32_HIGH})`);
    }
    return integer.toString();
  }
  const wanted = setting.kind === 'boolean' ? 'a boolean, an integer or a text' : 'an integer or a text';
  throw new TypeError(`${name} takes ${wanted}, not ${typeName(value)}`);
}

// A value the module read, as a JavaScript value of its kind.
function valueOf(setting, text) {
  if (setting.kind === 'boolean') return text !== '0';
  return Number(text);
}

const registry = new FinalizationRegistry(({ wasm, pointer }) => wasm._lobra_shape_free(pointer));

class Lobra {
  #bridge;

  constructor(wasm) {
    const bridge = new Bridge(wasm);
    this.#bridge = bridge;
    const { description } = bridge;
    this.module = description.module;
    this.settings = Object.freeze(description.settings.map(settingOf));
    this.formats = Object.freeze(description.formats.map(formatOf));
    Object.freeze(this);
  }

  // The size of the module's memory, which grows as it needs and is never
  // given back to the system: what a program watches for a leak.
  get memoryBytes() {
    return this.#bridge.wasm.HEAPU8.buffer.byteLength;
  }

  // The module's reading of the five texts: per setting its value (as a
  // text), how it was read and whether it was cut.
  #parse(texts) {
    const bridge = this.#bridge;
    return bridge.withTexts(texts, (bytes, lengths) =>
      bridge.json(bridge.wasm._lobra_parse(bytes, lengths, '.'.charCodeAt(0))));
  }

  generate(settings, options) {
    return this.#bridge.guarded('generate', () => this.#generate(settings, options));
  }

  #generate(settings, options) {
    if (settings === undefined || settings === null) settings = {};
    if (!isPlainObject(settings))
      throw new TypeError(`generate takes an object of settings, not ${typeName(settings)}`);
    const { lenient = false } = optionsOf('generate', options, ['lenient']);
    if (typeof lenient !== 'boolean') throw new TypeError(`lenient takes true or false, not ${typeName(lenient)}`);
    const names = this.settings.map((s) => s.name);
    for (const key of Object.keys(settings))
      if (!names.includes(key))
        throw new TypeError(`unknown setting ${shown(key)}; the settings are: ${names.join(', ')}`);
    const bridge = this.#bridge;
    const texts = this.settings.map((s) => {
      const value = settings[s.name];
      return encoder.encode(value === undefined || value === null ? '' : textOf(bridge, s, value, lenient));
    });
    const parsed = this.#parse(texts);
    if (!lenient)
      this.settings.forEach((s, k) => {
        const given = shown(settings[s.name]);
        const { reading, cut, value } = parsed[k];
        if (cut) throw new RangeError(`${s.name}=${given} is longer than the module reads from a settings file`);
        if (reading === 'not an integer' || reading === 'not a number')
          throw new RangeError(`${s.name}=${given} is ${reading === 'not an integer' ? 'not an integer' :
            "not a number (the decimal separator is '.')"}: the module would use its default, ${s.default}` +
            ' ({ lenient: true } allows that)');
        if (s.choices.length > 0 && !s.choices.some((c) => String(c.value) === value)) {
          const list = s.choices.map((c) => `${c.value} (${c.name})`).join(', ');
          throw new RangeError(`${s.name}=${given} is none of the module's: ${list}`);
        }
      });
    const pointer = bridge.withTexts(texts, (bytes, lengths) =>
      bridge.wasm._lobra_shape_make(bytes, lengths, '.'.charCodeAt(0)));
    const used = Object.fromEntries(this.settings.map((s, k) => [s.name, valueOf(s, parsed[k].value)]));
    const readings = Object.fromEntries(this.settings.map((s, k) => [s.name, parsed[k].reading]));
    return new Shape(making, bridge, pointer, Object.freeze(used), Object.freeze(readings));
  }

  readSettings(text) {
    return this.#bridge.guarded('readSettings', () => this.#readSettings(text));
  }

  #readSettings(text) {
    let bytes;
    if (typeof text === 'string') bytes = encoder.encode(text);
    else if (text instanceof Uint8Array) bytes = text;
    else if (text instanceof ArrayBuffer) bytes = new Uint8Array(text);
    else throw new TypeError(`readSettings takes a settings file's text or bytes, not ${typeName(text)}`);
    const bridge = this.#bridge;
    const values = bridge.withBytes(bytes, (at, size) => bridge.json(bridge.wasm._lobra_read_ini(at, size)));
    const parsed = this.#parse(values.map((v) => encoder.encode(v)));
    return Object.fromEntries(this.settings.map((s, k) => [s.name, valueOf(s, parsed[k].value)]));
  }
}

class Shape {
  #bridge;
  #pointer;
  #facts = new Map();

  constructor(token, bridge, pointer, settings, readings) {
    if (token !== making) throw new TypeError('a lobra Shape is made by lobra.generate()');
    this.#bridge = bridge;
    this.#pointer = pointer;
    this.settings = settings;
    this.readings = readings;
    registry.register(this, { wasm: bridge.wasm, pointer }, this);
  }

  #live(method) {
    if (this.#pointer === 0) throw new Error(`${method}: this shape has been deleted`);
    return this.#pointer;
  }

  // Why a mesh cannot hold the shape, or "".
  #cannot(precision, scale) {
    const { wasm } = this.#bridge;
    return wasm.UTF8ToString(wasm._lobra_shape_fits(this.#live('mesh'), precision === 'float' ? 0 : 1, scale));
  }

  get deleted() {
    return this.#pointer === 0;
  }

  get facts() {
    return this.#bridge.guarded('facts', () => {
      this.#live('facts');
      return this.#factsOf({ precision: this.#cannot('float', 1) === '' ? 'float' : 'double' });
    });
  }

  factsOf(options) {
    return this.#bridge.guarded('factsOf', () => this.#factsOf(options));
  }

  #factsOf(options) {
    const { precision: p, scale: s } = optionsOf('factsOf', options, ['precision', 'scale']);
    const precision = precisionOf('factsOf', p);
    const scale = scaleOf('factsOf', s);
    const pointer = this.#live('factsOf');
    const key = `${precision} ${scale}`;
    if (!this.#facts.has(key)) {
      const cannot = this.#cannot(precision, scale);
      if (cannot !== '') throw new RangeError(`factsOf: ${cannot}`);
      const bridge = this.#bridge;
      const facts = bridge.json(bridge.wasm._lobra_shape_facts(pointer, precision === 'float' ? 0 : 1, scale));
      facts.volume = Number(facts.volume);
      facts.precision = precision;
      facts.low = Object.freeze(facts.low);
      facts.high = Object.freeze(facts.high);
      Object.freeze(facts.check);
      Object.freeze(facts.warnings);
      this.#facts.set(key, Object.freeze(facts));
    }
    return this.#facts.get(key);
  }

  mesh(options) {
    return this.#bridge.guarded('mesh', () => this.#mesh(options));
  }

  #mesh(options) {
    const { precision: p, scale: s } = optionsOf('mesh', options, ['precision', 'scale']);
    const precision = precisionOf('mesh', p);
    const scale = scaleOf('mesh', s);
    const pointer = this.#live('mesh');
    const cannot = this.#cannot(precision, scale);
    if (cannot !== '') throw new RangeError(`mesh: ${cannot}`);
    const { wasm } = this.#bridge;
    try {
      const count = wasm._lobra_shape_mesh(pointer, precision === 'float' ? 0 : 1, scale);
      const at = wasm._lobra_mesh_vertices() / 8;
      const doubles = wasm.HEAPF64.subarray(at, at + count * 3);
      const vertices = precision === 'float' ? Float32Array.from(doubles) : Float64Array.from(doubles);
      const faceAt = wasm._lobra_mesh_triangles() / 4;
      const faces = wasm.HEAPU32.slice(faceAt, faceAt + wasm._lobra_mesh_triangle_count() * 3);
      return { vertices, faces };
    } finally {
      wasm._lobra_mesh_release();
    }
  }

  toBytes(format, options) {
    return this.#bridge.guarded('toBytes', () => this.#toBytes(format, options));
  }

  #toBytes(format, options) {
    const { formats } = this.#bridge.description;
    if (typeof format !== 'string') throw new TypeError(`toBytes takes a format such as 'stl', not ${typeName(format)}`);
    const extension = format.toLowerCase().replace(/^\./, '');
    const index = formats.findIndex((f) => f.extension === extension);
    if (index < 0)
      throw new RangeError(`unknown format ${shown(format)}; the formats are: ${formats.map((f) => f.extension).join(', ')}`);
    if (!formats[index].available) throw new Error(`${formats[index].label} is not written by this build`);
    const { scale: s, ascii = false, size = [800, 600] } = optionsOf('toBytes', options, ['scale', 'ascii', 'size']);
    const scale = scaleOf('toBytes', s);
    if (typeof ascii !== 'boolean') throw new TypeError(`toBytes: ascii takes true or false, not ${typeName(ascii)}`);
    if (!Array.isArray(size) || size.length !== 2 || !size.every((n) => typeof n === 'number'))
      throw new TypeError('toBytes: size takes two numbers, [width, height]');
    if (!size.every((n) => Number.isInteger(n) && n >= PICTURE_SIDE_LOW && n <= PICTURE_SIDE_HIGH))
      throw new RangeError(`toBytes: a picture is ${PICTURE_SIDE_LOW} to ${PICTURE_SIDE_HIGH} pixels a side, ` +
        `not ${shown(size[0])}x${shown(size[1])}`);
    const pointer = this.#live('toBytes');
    const { wasm } = this.#bridge;
    try {
      const at = wasm._lobra_shape_write(pointer, index, scale, ascii ? 1 : 0, size[0], size[1]);
      if (at === 0) throw new RangeError(`toBytes: ${wasm.UTF8ToString(wasm._lobra_shape_status())}`);
      return wasm.HEAPU8.slice(at, at + wasm._lobra_shape_bytes_size());
    } finally {
      wasm._lobra_shape_bytes_release();
    }
  }

  delete() {
    if (this.#pointer === 0) return;
    registry.unregister(this);
    this.#bridge.wasm._lobra_shape_free(this.#pointer);
    this.#pointer = 0;
    this.#facts.clear();
  }
}

if (typeof Symbol.dispose === 'symbol') Shape.prototype[Symbol.dispose] = Shape.prototype.delete;

// Starts the library: resolves to a Lobra. Each call starts one of its own.
export default async function createLobra() {
  // zlib's deflate, so that 3MF packages and PNG pictures are lobra's bytes.
  // A piece of a picture's rows that is not its last ends as lobra ends it,
  // with a sync flush, so that the pieces join into one stream.
  const lobraDeflate = (bytes, level, raw, last) => {
    if (last !== false) return (raw ? deflateRaw : deflate)(bytes, { level });
    const piece = new Deflate({ level, raw });
    piece.push(bytes, SYNC_FLUSH);
    const packed = new Uint8Array(piece.chunks.reduce((n, c) => n + c.length, 0));
    piece.chunks.reduce((at, c) => (packed.set(c, at), at + c.length), 0);
    return packed;
  };
  // The module's abort names no cause; guarded() tells the caller the one
  // there is, so the bare "Aborted()" line is not printed as well.
  const printErr = (text) => {
    if (!String(text).startsWith('Aborted(')) console.warn(text);
  };
  return new Lobra(await createLobraModule({ lobraDeflate, printErr }));
}

export { createLobra };
