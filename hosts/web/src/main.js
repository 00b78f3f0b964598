// The customizer: the page's state is the text of the settings' values.
// Controls write those texts, the module's own parsers read them, and the
// shape is regenerated on every input event. The controls, their labels and
// help, and the downloads are made from the library's tables. This entry
// wires the views to the store (state.js) and the controls to the actions.
import { applyTexts } from './actions.js';
import { showCompare, showSoundRow, wirePin } from './compare.js';
import { buildControls, showNotes, syncControls, wireControls } from './controls.js';
import { wireDialog } from './dialog.js';
import { buildDownloads, wireFiles } from './downloads.js';
import { announceResult, checkShape, showFacts } from './facts.js';
import { $, defaultText, say, separator } from './format.js';
import { loadFragment, shortenAddress, wireHistory } from './history.js';
import * as lobra from './lobra.js';
import { builtIn } from './preset_store.js';
import { fillPresetList, loadSaved, syncPreset, wirePresets } from './presets.js';
import { buildBeds, showHeight, wireBed, wireRealSize } from './size.js';
import { listen, state } from './state.js';
import { showVariations } from './variations.js';
import { createView } from './view.js';

// What each view draws when the store changes, in this order: the facts
// first, which the check, the notes and the announcement read.
function wireViews() {
  listen('shape', ({ burst }) => {
    showFacts(state.lastElapsed);
    checkShape({ burst });
    showNotes();
    syncControls();
    syncPreset();
    showVariations({ burst });
    showCompare();
    if (state.ready) announceResult();
  });
  listen('size', () => {
    showFacts(state.lastElapsed);
    checkShape({ burst: true });
    showCompare();
    announceResult();
  });
  listen('height', showHeight);
  listen('pins-checked', showSoundRow);
}

function wireView() {
  const { view } = state;
  if (!view) return;
  $('lines').addEventListener('input', (e) => view.setLines(e.target.checked));
  $('flat').addEventListener('input', (e) => view.setFlat(e.target.checked));
  $('ground').addEventListener('input', (e) => view.setGround(e.target.checked));
  $('fit').addEventListener('click', () => view.fit());
  for (const side of ['front', 'top', 'side', 'iso']) $(`view-${side}`).addEventListener('click', () => view.look(side));
}

function wireResetAll() {
  $('reset-all').addEventListener('click', () => {
    applyTexts(Object.fromEntries(state.settings.map((s) => [s.key, defaultText(s)])),
      'Every setting is back to the module\'s default.');
  });
}

// On a phone the view panel sticks to the top: the page keeps its height,
// so that what the keyboard focuses is scrolled below it (style.css).
function wireStickyView() {
  const panel = $('view-panel');
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--sticky-height', `${panel.offsetHeight}px`);
  }).observe(panel);
}

// The skip link moves the focus to the first setting without touching the
// address, which holds the settings.
function wireSkipLink() {
  $('skip').addEventListener('click', (e) => {
    e.preventDefault();
    $('settings-fields').querySelector('select, input').focus();
  });
}

async function main() {
  try {
    state.lib = await lobra.load();
  } catch (e) {
    say(`The generator could not start: ${e.message}`, true);
    return;
  }
  state.settings = state.lib.description.settings;
  // Before anything uses the storage, which a long address slows down.
  if (shortenAddress()) return;
  state.builtInPresets = builtIn((bytes) => state.lib.readIni(bytes));
  try {
    state.view = createView($('view'));
    state.view.setColour(state.lib.description.colour);
  } catch (e) {
    say(`No 3D view in this browser (${e.message}); the settings, facts and downloads still work.`, true);
  }
  wireViews();
  buildControls();
  buildDownloads();
  buildBeds();
  $('ini-note').textContent = `Saved files write Depth with '${separator}' as the decimal separator, as the module ` +
    'reads them on a computer set to this language; on one set to another, edit it.';
  loadSaved();
  fillPresetList();
  wireSkipLink();
  wireStickyView();
  wireDialog();
  wireControls();
  wireView();
  wireRealSize();
  wireBed();
  wireResetAll();
  wireHistory();
  wirePin();
  wirePresets();
  wireFiles();
  loadFragment({ first: true });
  state.ready = true;
  document.documentElement.dataset.ready = '1';
}

main();
