// The preset controls: the examples and the user's own sets in one list,
// save, rename, delete, import and export. The user's sets are read from
// the browser's storage once (and again when another tab changes them),
// and every change is written in one piece: it is kept whole or not at all.
import { applyPreset } from './actions.js';
import { ask } from './dialog.js';
import { download } from './downloads.js';
import { $, counted, localNumber, say, separator } from './format.js';
import { presetTexts } from './page.js';
import * as store from './preset_store.js';
import { state } from './state.js';

// How the sets' values are read: by the library's rules, in this locale.
const how = () => ({ lib: state.lib, separator });

// Reads the user's sets from storage into the state; says which it skipped.
export function loadSaved() {
  let text = null;
  let off = '';
  try {
    text = localStorage.getItem(store.STORE);
  } catch (e) {
    off = e.message;
  }
  state.saved = store.readStore(text, how());
  const { skipped, whole } = state.saved;
  let note = '';
  if (off) {
    // Said at once, not first when a preset the user named is refused.
    note = `This browser does not let the page keep presets (${off}): the examples work, saving does not.`;
  } else if (whole) {
    note = `The presets stored in this browser cannot be used (${whole}); saving a preset replaces them.`;
  } else if (skipped.length > 0) {
    note = `${skipped.length === 1 ? 'One stored preset was' : `${skipped.length} stored presets were`} skipped: ` +
      `${skipped.slice(0, 3).map((s) => `'${s.name}' ${s.why}`).join('; ')}${skipped.length > 3 ? '; …' : ''}. ` +
      `${skipped.length === 1 ? 'It stays stored as it is' : 'They stay stored as they are'}.`;
  }
  $('preset-note').textContent = note;
}

// Says `text` about the user's presets `names`, words that hold while
// they are stored under those names.
function sayOfPresets(text, names) {
  say(text);
  state.presetSaid = { text, names };
}

// Words about a preset that another tab renamed or deleted are no longer
// true: they give way to what became of it, unless others took their place.
function followStore() {
  const said = state.presetSaid;
  if (!said) return;
  const gone = said.names.filter((name) => !state.saved.sets.has(name));
  if ($('message').textContent !== said.text) state.presetSaid = null;
  else if (gone.length > 0) {
    state.presetSaid = null;
    say(`The preset '${gone[0]}' is no longer stored in this browser: another tab of this page renamed or deleted it.`);
  }
}

const savedList = () => [...state.saved.sets].map(([name, texts]) => ({ name, texts, builtIn: false }));
const allPresets = () => [...state.builtInPresets, ...savedList()];

// A size of the storage's, which keeps a text's UTF-16 units: "12 KB", "3.2 MB".
const storageSize = (text) => {
  const bytes = text.length * 2;
  return bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1e3))} KB`;
};

// Writes the user's sets, and the kept entries of the skipped ones but
// those named in `replaced`; on failure says why in plain words and keeps
// the sets as they were. Returns whether they were written.
function write(sets, what, replaced = []) {
  const kept = Object.create(null);
  const gone = new Set(replaced);
  if (!state.saved.whole)
    for (const name of Object.keys(state.saved.kept)) if (!gone.has(name)) kept[name] = state.saved.kept[name];
  const text = store.storeText(sets, kept);
  try {
    localStorage.setItem(store.STORE, text);
  } catch (e) {
    say(e.name === 'QuotaExceededError'
      ? `${what} would need ${storageSize(text)} of this browser's storage, more than it gives this page: nothing was ` +
        'changed. Export your presets to a file, delete the ones you no longer need, and try again.'
      : `This browser does not let the page keep presets (${e.message}): nothing was changed.`, true);
    return false;
  }
  const skipped = state.saved.skipped.filter((s) => store.isKept(kept, s.name));
  state.saved = { ...state.saved, sets, kept, skipped, whole: '', index: null };
  fillPresetList();
  return true;
}

// A stored set of this name that the page skipped, if any.
const skippedNamed = (name) => (store.isKept(state.saved.kept, name) && !state.saved.whole
  ? state.saved.skipped.find((s) => s.name === name) : undefined);
const taken = (name) => state.saved.sets.has(name) || skippedNamed(name) !== undefined;

// A stored name as the list shows it: quoted when it would look like no
// name, or like one of the page's own entries.
const optionText = (name) => (name.trim() === '' || name === 'Custom (changed)' || name.startsWith('Example: ')
  ? `'${name}'` : name);

export function fillPresetList() {
  const select = $('preset');
  const options = [new Option('Custom (changed)', '')];
  state.builtInPresets.forEach((p, k) => options.push(new Option(`Example: ${p.name}`, `b${k}`)));
  for (const name of state.saved.sets.keys()) options.push(new Option(optionText(name), `u:${name}`));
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

// Whether two presets hold the same values: the settings, a number as
// this locale reads it, and the height.
function sameValues(a, b) {
  const text = (texts, setting) => (setting.kind === 'number' ? localNumber(state.lib, texts[setting.key] ?? '') : texts[setting.key] ?? '');
  return state.settings.every((s) => text(a, s) === text(b, s)) && (a[store.HEIGHT_KEY] ?? '') === (b[store.HEIGHT_KEY] ?? '');
}

// The preset the user chose last (its list value), which stays chosen while
// the page's values are its own, though another preset has them too.
let chosen = '';

// The list shows the preset that the page's values are, if any.
export function syncPreset() {
  const now = presetTexts();
  const kept = chosen ? presetByValue(chosen) : undefined;
  let value = kept && isNow(kept.texts, now) ? chosen : '';
  let own = value.startsWith('u:') ? kept.name : undefined;
  if (!value) {
    // The user's own first: one with a height says more than an example.
    // They are found by their texts, not by a walk through all of them.
    const candidates = savedIndex().get(textsKey(now)) ?? [];
    own = candidates.find((name) => isNow(state.saved.sets.get(name), now));
    value = own === undefined ? '' : `u:${own}`;
    const example = state.builtInPresets.findIndex((p) => isNow(p.texts, now));
    if (!value && example >= 0) value = `b${example}`;
  }
  $('preset').value = value;
  $('rename-preset').disabled = own === undefined;
  $('delete-preset').disabled = own === undefined;
}

const { kLongestName } = store;

// The name the user gives, blanks around it taken off, and the page's
// values when the user gave it (presetTexts); null when the user cancels,
// or gives none or one too long, which is said.
async function askName(title, value, what) {
  const { choice, text, kept } = await ask({ title,
    text: `Presets are kept in this browser, under this name of at most ${kLongestName} characters.`,
    field: { label: 'Name', value }, buttons: [{ label: 'OK', value: 'ok' }, { label: 'Cancel', value: 'cancel' }],
    keep: presetTexts });
  if (choice !== 'ok') return null;
  const name = text.trim();
  if (name === '') {
    say(`A preset needs a name, and this one is ${text === '' ? 'empty' : 'blank'}: ${what}.`, true);
    return null;
  }
  const length = [...name].length;
  if (length > kLongestName) {
    say(`A preset's name has at most ${kLongestName} characters, and this one has ${length}: ${what}.`, true);
    return null;
  }
  return { name, texts: kept };
}

// The stored sets read again when the user confirms a change of them:
// another tab of the page may have changed them since the question was
// asked, and its storage event may not have come yet.
function reread() {
  loadSaved();
  fillPresetList();
}

// Asks before a name in use is taken: by a preset, or by a stored set the
// page skipped, which stays as it is unless the user says otherwise. The
// page's values when the user said Replace, or null.
async function confirmReplace(name) {
  const skipped = skippedNamed(name);
  const text = skipped
    ? `A stored preset named '${name}' exists, which this page cannot use (it ${skipped.why}). Replace it with these settings?`
    : `A preset named '${name}' exists. Replace it with these settings?`;
  const { choice, kept } = await ask({ title: 'Replace the preset?', text, keep: presetTexts,
    buttons: [{ label: 'Replace', value: 'replace' }, { label: 'Cancel', value: 'cancel', safe: true }] });
  return choice === 'replace' ? kept : null;
}

async function savePreset() {
  const asked = await askName('Save preset', '', 'nothing was saved');
  if (!asked) return;
  const { name } = asked;
  let { texts } = asked;
  reread();
  if (taken(name)) {
    texts = await confirmReplace(name);
    if (!texts) return;
    reread();
  }
  const sets = new Map(state.saved.sets);
  sets.delete(name);
  sets.set(name, texts);
  chosen = `u:${name}`;
  if (write(sets, 'The preset', [name])) sayOfPresets(`Saved as the preset '${name}', in this browser.`, [name]);
}

async function renamePreset() {
  const p = presetByValue($('preset').value);
  if (!p || p.builtIn) return;
  const name = (await askName('Rename preset', p.name, 'the preset keeps its name'))?.name;
  if (!name || name === p.name || !stillThere(p.name, 'renamed')) return;
  if (taken(name) && (!(await confirmReplace(name)) || !stillThere(p.name, 'renamed'))) return;
  const sets = new Map([...state.saved.sets].filter(([n]) => n !== name).map(([n, t]) => [n === p.name ? name : n, t]));
  chosen = `u:${name}`;
  if (write(sets, 'The renamed preset', [name])) sayOfPresets(`The preset '${p.name}' is now '${name}'.`, [name]);
}

async function deletePreset() {
  const p = presetByValue($('preset').value);
  if (!p || p.builtIn) return;
  const { choice } = await ask({ title: 'Delete the preset?', text: `Delete the preset '${p.name}' from this browser?`,
    buttons: [{ label: 'Delete', value: 'delete' }, { label: 'Cancel', value: 'cancel', safe: true }] });
  if (choice !== 'delete' || !stillThere(p.name, 'deleted')) return;
  const sets = new Map(state.saved.sets);
  sets.delete(p.name);
  if (write(sets, 'Deleting')) say(`The preset '${p.name}' is deleted.`);
  // The Delete button is off now that no preset of the user's is chosen:
  // the focus goes to the list.
  $('preset').focus();
}

// Whether a preset of the user's is still stored when the user confirms a
// change of it; says so when another tab deleted or renamed it meanwhile.
function stillThere(name, what) {
  reread();
  if (state.saved.sets.has(name)) return true;
  say(`The preset '${name}' is no longer stored in this browser (another tab of this page deleted or renamed it): ` +
    `nothing was ${what}.`, true);
  return false;
}

// A name not yet taken: "Name (2)", "Name (3)", ...
function freeName(name, isTaken) {
  let n = 2;
  while (isTaken(`${name} (${n})`)) ++n;
  return `${name} (${n})`;
}

async function importPresets(file) {
  let sets, cut, twice;
  try {
    // No more than lobra -p reads: one byte beyond is enough to refuse.
    const bytes = new Uint8Array(await file.slice(0, how().lib.setsBytes + 1).arrayBuffer());
    // A question the user opened while the file was read is the user's:
    // the import asks none over it, and changes no preset behind it.
    if ($('dialog').open) {
      say(`${file.name} was not imported: a question is open. Answer it, then import the file again.`, true);
      return;
    }
    ({ sets, cut, twice } = store.importFile(bytes, how()));
  } catch (err) {
    say(`${file.name}: cannot be imported: ${err.message}.`, true);
    return;
  }
  // A set that is here already under its name, an example or one of the
  // user's, adds nothing: a file exported and imported again changes nothing.
  // Found by name, not by a walk through all of them for each set.
  const byName = new Map();
  for (const p of allPresets()) byName.set(p.name, [...(byName.get(p.name) ?? []), p.texts]);
  const here = (set) => (byName.get(set.name) ?? []).some((texts) => sameValues(texts, set.texts));
  const known = sets.filter(here);
  sets = sets.filter((set) => !here(set));
  if (sets.length === 0) {
    say(`${file.name}: nothing to import, every preset in it is here already, with the same settings.`);
    return;
  }
  const clashes = sets.filter((s) => taken(s.name)).map((s) => s.name);
  let choice = 'replace';
  if (clashes.length > 0) {
    ({ choice } = await ask({
      title: 'Replace presets?',
      text: `${clashes.length === 1 ? 'One preset' : `${clashes.length} presets`} in ${file.name} ` +
        `${clashes.length === 1 ? 'has a name' : 'have names'} already in use: ${store.listed(clashes)}.`,
      buttons: [{ label: 'Replace them', value: 'replace' }, { label: 'Keep both', value: 'both', safe: true },
        { label: 'Cancel', value: 'cancel' }],
    }));
    if (choice === 'cancel') return;
  }
  // Merged into the store as it is now: another tab may have changed it
  // while the file was read or the question was open.
  reread();
  const merged = new Map(state.saved.sets);
  const inUse = (name) => merged.has(name) || skippedNamed(name) !== undefined;
  const replaced = [];
  for (const set of sets) {
    const name = choice === 'both' && inUse(set.name) ? freeName(set.name, inUse) : set.name;
    merged.delete(name);
    merged.set(name, set.texts);
    replaced.push(name);
  }
  if (!write(merged, `The ${counted(sets.length, 'preset')} of ${file.name}`, replaced)) return;
  const already = known.length === 0 ? ''
    : ` ${counted(known.length, 'other is', 'others are')} here already, with the same settings.`;
  say(`${file.name}: ${counted(sets.length, 'preset')} imported.${already}${cut ? ` ${counted(cut, 'value')} longer than a ` +
    `settings line ${cut === 1 ? 'is' : 'are'} cut to ${cut === 1 ? 'its' : 'their'} first ${state.lib.lineUnits} characters, as the ` +
    `module reads ${cut === 1 ? 'it' : 'them'}.` : ''}${twice.length === 0 ? ''
    : twice.length === 1 ? ` It holds more than one set named ${store.listed(twice)}; the first is used, as lobra -p uses it.`
      : ` It holds more than one set of each of the names ${store.listed(twice)}; the first of each is used, as lobra -p uses it.`}`);
}

export function wirePresets() {
  $('preset').addEventListener('input', (e) => {
    const p = presetByValue(e.target.value);
    chosen = p ? e.target.value : '';
    if (!p) return;
    applyPreset(p.texts, `Preset '${p.name}'.`);
    if (!p.builtIn) state.presetSaid = { text: `Preset '${p.name}'.`, names: [p.name] };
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
    followStore();
  });
}
