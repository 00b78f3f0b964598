// Presets: the example settings files built in, and the user's own named
// sets of values kept in the browser's storage. Sets are exchanged as
// parameter-set files in OpenSCAD's layout, the layout lobra -p reads:
//   {"parameterSets": {"NAME": {"Type": "1", ...}}, "fileFormatVersion": "1"}
/* global LOBRA_EXAMPLES */

const STORE = 'lobra-presets';

// [{ name, texts, builtIn }]; texts are keyed by the settings' keys.
export function builtIn(readIni) {
  const encoder = new TextEncoder();
  return LOBRA_EXAMPLES.map((e) => ({ name: e.name, texts: readIni(encoder.encode(e.text)).texts, builtIn: true }));
}

export function saved() {
  try {
    const sets = JSON.parse(localStorage.getItem(STORE) ?? '{}');
    return Object.entries(sets).map(([name, texts]) => ({ name, texts, builtIn: false }));
  } catch {
    return [];  // storage unreadable or off: no saved presets
  }
}

function store(presets) {
  const sets = Object.fromEntries(presets.filter((p) => !p.builtIn).map((p) => [p.name, p.texts]));
  localStorage.setItem(STORE, JSON.stringify(sets));
}

export function save(name, texts) {
  const presets = saved().filter((p) => p.name !== name);
  presets.push({ name, texts: { ...texts }, builtIn: false });
  store(presets);
}

export function rename(from, to) {
  store(saved().map((p) => (p.name === from ? { ...p, name: to } : p)).filter((p, n, all) =>
    all.findIndex((q) => q.name === p.name) === n));
}

export function remove(name) {
  store(saved().filter((p) => p.name !== name));
}

// The file for a list of presets; values as text.
export function exportFile(presets) {
  const sets = Object.fromEntries(presets.map((p) => [p.name,
    Object.fromEntries(Object.entries(p.texts).filter(([, v]) => v !== '').map(([k, v]) => [k, String(v)]))]));
  return JSON.stringify({ parameterSets: sets, fileFormatVersion: '1' }, null, 2) + '\n';
}

// The sets of such a file, keyed by the settings' keys (any case); throws
// an Error with a sentence for a person when the file is not one.
export function importFile(text, keys) {
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error('it is not valid JSON');
  }
  if (!data || typeof data.parameterSets !== 'object' || Array.isArray(data.parameterSets))
    throw new Error('it lacks the layout {"parameterSets": {...}, "fileFormatVersion": "1"}');
  return Object.entries(data.parameterSets).map(([name, values]) => {
    const texts = {};
    for (const [key, value] of Object.entries(values ?? {})) {
      const known = keys.find((k) => k.toLowerCase() === key.trim().toLowerCase());
      if (known && ['string', 'number', 'boolean'].includes(typeof value))
        texts[known] = typeof value === 'boolean' ? (value ? '1' : '0') : String(value);
    }
    return { name, texts };
  });
}
