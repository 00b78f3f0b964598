// Presets: the example settings files built in, and the user's own named
// sets of values kept in the browser's storage. Sets are exchanged as
// parameter-set files in OpenSCAD's layout, the layout lobra -p reads:
//   {"parameterSets": {"NAME": {"Type": "1", ...}}, "fileFormatVersion": "1"}
// A set may also hold "height", the real height in millimetres (lobra's
// --height), which the module itself does not read.
/* global LOBRA_EXAMPLES */
import { localNumber } from './format.js';
import { heightText, kModuleSize, readHeight } from './height.js';

export const STORE = 'lobra-presets';
// The longest name a preset is saved under: one that a list and a
// sentence can show.
export const kLongestName = 100;
export const HEIGHT_KEY = 'height';

// [{ name, texts, builtIn }]; texts are keyed by the settings' keys.
export function builtIn(readIni) {
  const encoder = new TextEncoder();
  return LOBRA_EXAMPLES.map((e) => ({ name: e.name, texts: readIni(encoder.encode(e.text)).texts, builtIn: true }));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// How a set's values are read (`how`):
//   lib: the library (lobra.js): how a key names a setting, how lobra
//        writes a number, how a value is read from a line of a file, how
//        a file of parameter sets is read;
//   separator: the locale's decimal separator;
//   file: values from a parameter-set file, read as lobra -p reads them,
//        rather than the page's own stored texts;
//   cut: gets the number of values longer than a settings line.
// A key names a setting as a parameter-set file's keys do for lobra -p:
// ASCII letters in any case, nothing trimmed (" Count" names none).

// A number of JSON's, which knows no locale, as lobra -p hands it to the
// module: an integer as it is, any other as its shortest text with the
// locale's separator.
function numberText(value, how) {
  if (Number.isSafeInteger(value)) return String(value);
  return value === 0 ? '0' : how.lib.shortestText(value).replace('.', how.separator);
}

// One set's values ([key, value] in their order) as texts keyed by the
// settings' keys and "height": what the page holds once the set is applied
// (each cut to what a settings line holds, the height as links write it),
// so that the page's values are found to be the set's; or a sentence saying
// why it cannot be a set.
function readSet(entries, how) {
  const texts = {};
  for (const [key, value] of entries) {
    const known = how.lib.keyOf(key, { words: [HEIGHT_KEY] });
    if (!known || known in texts) continue;
    if (!['string', 'number', 'boolean'].includes(typeof value))
      return { why: `has a value of ${known} that is not a text or a number` };
    let text = typeof value === 'boolean' ? (value ? '1' : '0')
      : typeof value === 'number' ? numberText(value, how) : value;
    if (/[\r\n]/.test(text)) return { why: `has a line break in ${known}, which a settings file cannot hold` };
    if (known === HEIGHT_KEY) {
      // Heights are written with '.', in every language.
      const { mm, note, moduleSize } = readHeight(text.replace('.', how.separator));
      if (mm === null && !moduleSize) return { why: `has a height, '${text.length > 30 ? `${text.slice(0, 27)}...` : text}', that is not one (${note.replace(/\.$/, '')})` };
      texts[known] = moduleSize ? kModuleSize : heightText(mm);
      continue;
    }
    if (how.file) {
      // A file's line is read so: blanks and one pair of quotes taken off.
      text = how.lib.asRead(text);
      if (how.lib.description.settings.find((s) => s.key === known).kind === 'number') text = localNumber(how.lib, text, how.separator);
    }
    if (text.length > how.lib.lineUnits) {
      if (how.cut) ++how.cut.count;
      text = text.slice(0, how.lib.lineUnits);
    }
    texts[known] = text;
  }
  return { texts };
}

// The sets in the storage's text (null for none): { sets: Map name ->
// texts, skipped: [{ name, why }], kept: the raw entries of the skipped
// sets by name, written back with the others so that nothing is lost,
// whole: why the store as a whole is unusable, or '' }. Names are any
// text, "__proto__" too: the kept entries are in an object without a
// prototype.
export function readStore(text, how) {
  const empty = { sets: new Map(), skipped: [], kept: Object.create(null), whole: '' };
  if (text === null || text === undefined) return empty;
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    return { ...empty, whole: 'they are not valid JSON' };
  }
  if (!isObject(data)) return { ...empty, whole: 'they are not a list of named sets' };
  const result = { ...empty, kept: Object.create(null) };
  for (const [name, values] of Object.entries(data)) {
    const set = isObject(values) ? readSet(Object.entries(values), how) : { why: 'is not a set of values' };
    if (set.texts) {
      result.sets.set(name, set.texts);
    } else {
      result.skipped.push({ name, why: set.why });
      result.kept[name] = values;
    }
  }
  return result;
}

// Whether a name is one of the kept entries.
export const isKept = (kept, name) => Object.hasOwn(kept, name);

// The storage's text for these sets (a Map) and the kept raw entries; a set
// replaces a kept entry of its name.
export function storeText(sets, kept = {}) {
  const out = Object.create(null);
  for (const name of Object.keys(kept)) out[name] = kept[name];
  for (const [name, texts] of sets) out[name] = texts;
  return JSON.stringify(out);
}

// The file for a list of presets; values as text, empty ones left out.
export function exportFile(presets) {
  const sets = Object.fromEntries(presets.map((p) => [p.name,
    Object.fromEntries(Object.entries(p.texts).filter(([, v]) => v !== '').map(([k, v]) => [k, String(v)]))]));
  return JSON.stringify({ parameterSets: sets, fileFormatVersion: '1' }, null, 2) + '\n';
}

// Names for a sentence: "'a', 'b', 'c' and 4 more".
export const listed = (names) => {
  const shown = names.slice(0, 3).map((n) => `'${n}'`).join(', ');
  return names.length > 3 ? `${shown} and ${names.length - 3} more` : shown;
};

// Why a file is no file of parameter sets, by what the library's reader
// found (the one lobra -p reads by).
const kNoFile = {
  notText: 'it is not UTF-8 text',
  notJson: 'it is not valid JSON',
  tooDeep: 'it nests more than 8 levels deep, which lobra refuses; a file of parameter sets nests 3',
  tooLarge: 'it holds a number too large to read, which lobra refuses',
  noLayout: 'it lacks the layout {"parameterSets": {...}, "fileFormatVersion": "1"}',
  noSet: 'it holds no set',
};

// A value of the library's reader as JSON would give it: a text, a number,
// true or false, or null for anything else.
function valueOf(text, kind) {
  if (kind === 'text') return text;
  if (kind === 'number') return Number(text);
  if (kind === 'boolean') return text === '1';
  return null;
}

// The sets of a file's bytes (a Uint8Array) as { sets: [{ name, texts }], cut: the number of
// values cut to a settings line, twice: the names of sets the file holds
// more than once, of which the first is read }; throws an Error with a sentence for a
// person when the file is not one, or when any set in it is unusable (a
// file is taken whole or not at all).
export function importFile(bytes, how) {
  // Read as lobra -p reads it: its bytes as they are (UTF-8, or UTF-16 with
  // its mark), no more of them than lobra reads, the first set of a name,
  // the first value of a key, and no deeper than a file of sets nests.
  const most = how.lib.setsBytes;
  if (bytes.length > most)
    throw new Error(`it exceeds ${most / 2 ** 20} MiB, which lobra refuses; a file of parameter sets is a few kilobytes`);
  const read = how.lib.readSets(bytes);
  if (read.fault) throw new Error(kNoFile[read.fault]);
  const twice = read.sets.filter((s) => s.again).map((s) => s.name);
  const sets = [];
  const bad = [];
  const cut = { count: 0 };
  for (const { name, object, values } of read.sets) {
    // The names Save takes, and no others.
    const length = [...name.trim()].length;
    if (length === 0) {
      bad.push(`one has ${name === '' ? 'an empty' : 'a blank'} name`);
      continue;
    }
    if (length > kLongestName) {
      bad.push(`'${name.slice(0, 27)}...' has a name of ${length} characters, more than ${kLongestName}`);
      continue;
    }
    const set = object ? readSet(values.map(([key, written, kind]) => [key, valueOf(written, kind)]), { ...how, file: true, cut })
      : { why: 'is not a set of values' };
    if (set.texts) sets.push({ name: name.trim(), texts: set.texts });
    else bad.push(`'${name}' ${set.why}`);
  }
  if (bad.length > 0)
    throw new Error(`${bad.length === 1 ? 'a set in it is' : `${bad.length} sets in it are`} unusable (${bad.slice(0, 3).join('; ')}${bad.length > 3 ? '; …' : ''}), so none was imported`);
  if (sets.length === 0) throw new Error('it holds no set');
  return { sets, cut: cut.count, twice };
}

