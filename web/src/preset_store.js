// Presets: the example settings files built in, and the user's own named
// sets of values kept in the browser's storage. Sets are exchanged as
// parameter-set files in OpenSCAD's layout, the layout lobra -p reads:
//   {"parameterSets": {"NAME": {"Type": "1", ...}}, "fileFormatVersion": "1"}
// A set may also hold "height", the real height in millimetres (lobra's
// --height), which the module itself does not read.
/* global LOBRA_EXAMPLES */

export const STORE = 'lobra-presets';
export const HEIGHT_KEY = 'height';

// [{ name, texts, builtIn }]; texts are keyed by the settings' keys.
export function builtIn(readIni) {
  const encoder = new TextEncoder();
  return LOBRA_EXAMPLES.map((e) => ({ name: e.name, texts: readIni(encoder.encode(e.text)).texts, builtIn: true }));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// One set's values as texts keyed by the settings' keys (any case in the
// file) and "height"; or a sentence saying why it cannot be a set.
function readSet(values, keys) {
  if (!isObject(values)) return { why: 'is not a set of values' };
  const texts = {};
  for (const [key, value] of Object.entries(values)) {
    const wanted = key.trim().toLowerCase();
    const known = wanted === HEIGHT_KEY ? HEIGHT_KEY : keys.find((k) => k.toLowerCase() === wanted);
    if (!known || known in texts) continue;
    if (!['string', 'number', 'boolean'].includes(typeof value))
      return { why: `has a value of ${known} that is not a text or a number` };
    const text = typeof value === 'boolean' ? (value ? '1' : '0') : String(value);
    if (/[\r\n]/.test(text)) return { why: `has a line break in ${known}, which a settings file cannot hold` };
    texts[known] = text;
  }
  return { texts };
}

// The sets in the storage's text (null for none): { sets: Map name ->
// texts, skipped: [{ name, why }], kept: the raw entries of the skipped
// sets, written back with the others so that nothing is lost, whole: why
// the store as a whole is unusable, or '' }.
export function readStore(text, keys) {
  const empty = { sets: new Map(), skipped: [], kept: {}, whole: '' };
  if (text === null || text === undefined) return empty;
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    return { ...empty, whole: 'they are not valid JSON' };
  }
  if (!isObject(data)) return { ...empty, whole: 'they are not a list of named sets' };
  const result = { ...empty, kept: {} };
  for (const [name, values] of Object.entries(data)) {
    const set = readSet(values, keys);
    if (set.texts) {
      result.sets.set(name, set.texts);
    } else {
      result.skipped.push({ name, why: set.why });
      result.kept[name] = values;
    }
  }
  return result;
}

// The storage's text for these sets (a Map) and the kept raw entries.
export function storeText(sets, kept = {}) {
  const out = { ...kept };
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

// The sets of such a file as [{ name, texts }]; throws an Error with a
// sentence for a person when the file is not one, or when any set in it is
// unusable (a file is taken whole or not at all).
export function importFile(text, keys) {
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error('it is not valid JSON');
  }
  if (!isObject(data) || !isObject(data.parameterSets))
    throw new Error('it lacks the layout {"parameterSets": {...}, "fileFormatVersion": "1"}');
  const sets = [];
  const bad = [];
  for (const [name, values] of Object.entries(data.parameterSets)) {
    const set = readSet(values, keys);
    if (set.texts) sets.push({ name, texts: set.texts });
    else bad.push(`'${name}' ${set.why}`);
  }
  if (bad.length > 0)
    throw new Error(`${bad.length === 1 ? 'a set in it is' : `${bad.length} sets in it are`} unusable (${bad.slice(0, 3).join('; ')}${bad.length > 3 ? '; …' : ''}), so none was imported`);
  if (sets.length === 0) throw new Error('it holds no set');
  return sets;
}

