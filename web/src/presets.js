// The preset controls: the examples and the user's own sets in one list,
// save, rename, delete, import and export. The user's sets are read from
// the browser's storage once (and again when another tab changes them),
// and every change is written in one piece: it is kept whole or not at all.
import { ask } from './dialog.js';
import { download } from './downloads.js';
import { $, say } from './format.js';
import { applyPreset, presetTexts } from './page.js';
import * as store from './preset_store.js';
import { state } from './state.js';

const keys = () => state.settings.map((s) => s.key);

// Reads the user's sets from storage into the state; says which it skipped.
export function loadSaved() {
  let text = null;
  try {
    text = localStorage.getItem(store.STORE);
  } catch {
    // Storage off: no saved presets.
  }
  state.saved = store.readStore(text, keys());
  const { skipped, whole } = state.saved;
  let note = '';
  if (whole) {
    note = `The presets stored in this browser cannot be used (${whole}); saving a preset replaces them.`;
  } else if (skipped.length > 0) {
    note = `${skipped.length === 1 ? 'One stored preset was' : `${skipped.length} stored presets were`} skipped: ` +
      `${skipped.slice(0, 3).map((s) => `'${s.name}' ${s.why}`).join('; ')}${skipped.length > 3 ? '; …' : ''}. ` +
      'They stay stored as they are.';
  }
  $('preset-note').textContent = note;
}

const savedList = () => [...state.saved.sets].map(([name, texts]) => ({ name, texts, builtIn: false }));
const allPresets = () => [...state.builtInPresets, ...savedList()];

// Writes the user's sets; on failure says why in plain words and keeps the
// sets as they were. Returns whether they were written.
function write(sets, what) {
  const text = store.storeText(sets, state.saved.whole ? {} : state.saved.kept);
  try {
    localStorage.setItem(store.STORE, text);
  } catch (e) {
    const mb = ((text.length * 2) / 1e6).toFixed(1);
    say(e.name === 'QuotaExceededError'
      ? `${what} would need ${mb} MB of this browser's storage, more than it gives this page: nothing was changed. ` +
        'Export your presets to a file, delete the ones you no longer need, and try again.'
      : `This browser does not let the page keep presets (${e.message}): nothing was changed.`, true);
    return false;
  }
  state.saved = { ...state.saved, sets, whole: '', index: null };
  fillPresetList();
  return true;
}

export function fillPresetList() {
  const select = $('preset');
  const options = [new Option('Custom (changed)', '')];
  state.builtInPresets.forEach((p, k) => options.push(new Option(`Example: ${p.name}`, `b${k}`)));
  for (const name of state.saved.sets.keys()) options.push(new Option(name, `u:${name}`));
  select.replaceChildren(...options);
  syncPreset();
}

function presetByValue(value) {
  if (value.startsWith('b')) return state.builtInPresets[Number(value.slice(1))];
  const name = value.slice(2);
  return state.saved.sets.has(name) ? { name, texts: state.saved.sets.get(name), builtIn: false } : undefined;
}

const textsKey = (texts) => state.settings.map((s) => texts[s.key] ?? '').join('\0');

// The user's sets by their texts: key -> names. Made again when the sets change.
function savedIndex() {
  if (!state.saved.index) {
    state.saved.index = new Map();
    for (const [name, texts] of state.saved.sets) {
      const key = textsKey(texts);
      if (!state.saved.index.has(key)) state.saved.index.set(key, []);
      state.saved.index.get(key).push(name);
    }
  }
  return state.saved.index;
}

// Whether a preset is the page's values: the same texts, and the same
// height when the preset has one (one without a height keeps any).
function isNow(preset, now) {
  return state.settings.every((s) => (preset[s.key] ?? '') === (now[s.key] ?? '')) &&
    (!preset[store.HEIGHT_KEY] || preset[store.HEIGHT_KEY] === now[store.HEIGHT_KEY]);
}

// The list shows the preset that the page's values are, if any.
export function syncPreset() {
  const now = presetTexts();
  // The user's own first: one with a height says more than an example.
  // They are found by their texts, not by a walk through all of them.
  const candidates = savedIndex().get(textsKey(now)) ?? [];
  const own = candidates.find((name) => isNow(state.saved.sets.get(name), now));
  let value = own === undefined ? '' : `u:${own}`;
  const example = state.builtInPresets.findIndex((p) => isNow(p.texts, now));
  if (!value && example >= 0) value = `b${example}`;
  $('preset').value = value;
  $('rename-preset').disabled = own === undefined;
  $('delete-preset').disabled = own === undefined;
}

async function askName(title, value) {
  const { choice, text } = await ask({ title, text: 'Presets are kept in this browser, under this name.',
    field: { label: 'Name', value }, buttons: [{ label: 'OK', value: 'ok' }, { label: 'Cancel', value: 'cancel' }] });
  const name = text.trim();
  return choice === 'ok' && name !== '' ? name : null;
}

const confirmReplace = async (name) => (await ask({
  title: 'Replace the preset?', text: `A preset named '${name}' exists. Replace it with these settings?`,
  buttons: [{ label: 'Replace', value: 'replace' }, { label: 'Cancel', value: 'cancel' }],
})).choice === 'replace';

async function savePreset() {
  const name = await askName('Save preset', '');
  if (!name || (state.saved.sets.has(name) && !(await confirmReplace(name)))) return;
  const sets = new Map(state.saved.sets);
  sets.delete(name);
  sets.set(name, presetTexts());
  if (write(sets, 'The preset')) say(`Saved as the preset '${name}', in this browser.`);
}

async function renamePreset() {
  const p = presetByValue($('preset').value);
  if (!p || p.builtIn) return;
  const name = await askName('Rename preset', p.name);
  if (!name || name === p.name || (state.saved.sets.has(name) && !(await confirmReplace(name)))) return;
  const sets = new Map([...state.saved.sets].filter(([n]) => n !== name).map(([n, t]) => [n === p.name ? name : n, t]));
  if (write(sets, 'The renamed preset')) say(`The preset '${p.name}' is now '${name}'.`);
}

async function deletePreset() {
  const p = presetByValue($('preset').value);
  if (!p || p.builtIn) return;
  const { choice } = await ask({ title: 'Delete the preset?', text: `Delete the preset '${p.name}' from this browser?`,
    buttons: [{ label: 'Delete', value: 'delete' }, { label: 'Cancel', value: 'cancel' }] });
  if (choice !== 'delete') return;
  const sets = new Map(state.saved.sets);
  sets.delete(p.name);
  if (write(sets, 'Deleting')) say(`The preset '${p.name}' is deleted.`);
}

// A name not yet taken: "Name (2)", "Name (3)", ...
function freeName(name, taken) {
  let n = 2;
  while (taken.has(`${name} (${n})`)) ++n;
  return `${name} (${n})`;
}

async function importPresets(file) {
  let sets;
  try {
    sets = store.importFile(await file.text(), keys());
  } catch (err) {
    say(`${file.name}: cannot be imported: ${err.message}.`, true);
    return;
  }
  const clashes = sets.filter((s) => state.saved.sets.has(s.name)).map((s) => s.name);
  let choice = 'replace';
  if (clashes.length > 0) {
    ({ choice } = await ask({
      title: 'Replace presets?',
      text: `${clashes.length === 1 ? 'One preset' : `${clashes.length} presets`} in ${file.name} ` +
        `${clashes.length === 1 ? 'has a name' : 'have names'} already in use: ${store.listed(clashes)}.`,
      buttons: [{ label: 'Replace them', value: 'replace' }, { label: 'Keep both', value: 'both' },
        { label: 'Cancel', value: 'cancel' }],
    }));
    if (choice === 'cancel') return;
  }
  const merged = new Map(state.saved.sets);
  for (const set of sets) {
    const name = choice === 'both' && merged.has(set.name) ? freeName(set.name, merged) : set.name;
    merged.delete(name);
    merged.set(name, set.texts);
  }
  if (write(merged, `The ${sets.length} presets of ${file.name}`)) say(`${file.name}: ${sets.length} preset(s) imported.`);
}

export function wirePresets() {
  $('preset').addEventListener('input', (e) => {
    const p = presetByValue(e.target.value);
    if (p) applyPreset(p.texts, `Preset '${p.name}'.`);
  });
  $('save-preset').addEventListener('click', savePreset);
  $('rename-preset').addEventListener('click', renamePreset);
  $('delete-preset').addEventListener('click', deletePreset);
  $('export-presets').addEventListener('click', () =>
    download(store.exportFile(allPresets()), 'lobra-presets.json', 'application/json'));
  $('import-presets').addEventListener('change', (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) importPresets(file);
  });
  // Another tab of the page changed the presets.
  window.addEventListener('storage', (e) => {
    if (e.key !== store.STORE && e.key !== null) return;
    loadSaved();
    fillPresetList();
  });
}
