// The preset controls: the examples and the user's own sets in one list,
// save, rename, delete, import and export.
import { download } from './downloads.js';
import { $, say } from './format.js';
import { applyTexts } from './page.js';
import * as store from './preset_store.js';
import { state } from './state.js';

function allPresets() {
  return [...state.builtInPresets, ...store.saved()];
}

function sameTexts(a, b) {
  return state.settings.every((s) => (a[s.key] ?? '') === (b[s.key] ?? ''));
}

const valueOf = (p) => `${p.builtIn ? 'b' : 'u'}:${p.name}`;

export function fillPresetList() {
  const select = $('preset');
  select.replaceChildren(new Option('Custom (changed)', ''));
  for (const p of allPresets()) select.add(new Option(p.builtIn ? `Example: ${p.name}` : p.name, valueOf(p)));
  syncPreset();
}

function presetByValue(value) {
  return allPresets().find((p) => valueOf(p) === value);
}

// The list shows the preset that the texts are, if any.
export function syncPreset() {
  const match = allPresets().find((p) => sameTexts(p.texts, state.texts));
  $('preset').value = match ? valueOf(match) : '';
  const own = match && !match.builtIn;
  $('rename-preset').disabled = !own;
  $('delete-preset').disabled = !own;
}

export function wirePresets() {
  $('preset').addEventListener('input', (e) => {
    const p = presetByValue(e.target.value);
    if (p) applyTexts(p.texts, `Preset '${p.name}'.`);
  });
  $('save-preset').addEventListener('click', () => {
    const name = prompt('Name of the preset:', '');
    if (!name) return;
    store.save(name, state.texts);
    fillPresetList();
    say(`Saved as the preset '${name}', in this browser.`);
  });
  $('rename-preset').addEventListener('click', () => {
    const p = presetByValue($('preset').value);
    const name = p && prompt('New name of the preset:', p.name);
    if (!name) return;
    store.rename(p.name, name);
    fillPresetList();
  });
  $('delete-preset').addEventListener('click', () => {
    const p = presetByValue($('preset').value);
    if (!p || !confirm(`Delete the preset '${p.name}'?`)) return;
    store.remove(p.name);
    fillPresetList();
  });
  $('export-presets').addEventListener('click', () =>
    download(store.exportFile(allPresets()), 'lobra-presets.json', 'application/json'));
  $('import-presets').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    try {
      const sets = store.importFile(await file.text(), state.settings.map((s) => s.key));
      for (const set of sets) store.save(set.name, set.texts);
      fillPresetList();
      say(`${file.name}: ${sets.length} preset(s) imported.`);
    } catch (err) {
      say(`${file.name}: cannot be imported: ${err.message}.`, true);
    }
  });
}
