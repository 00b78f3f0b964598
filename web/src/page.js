// The page's cycle: texts change, the shape is regenerated, and what the
// page shows of it follows.
import { showCompare } from './compare.js';
import { showNotes, syncControls } from './controls.js';
import { showFacts } from './facts.js';
import { say, separator } from './format.js';
import { commit } from './history.js';
import { syncPreset } from './presets.js';
import { state } from './state.js';
import { showVariations } from './variations.js';

// While a slider or a field is being moved or typed in (`deferUi`), the
// facts, notes and controls follow once a frame, like the drawing.
export function regenerate({ fit = false, deferUi = false } = {}) {
  const start = performance.now();
  state.shape = state.lib.generate(state.texts, separator);
  const generated = performance.now();
  state.view?.show(state.shape, { fit });
  state.lastElapsed = performance.now() - start;
  document.documentElement.dataset.generateMs = String(generated - start);
  if (!deferUi) {
    updateUi();
  } else if (!state.uiPending) {
    state.uiPending = true;
    requestAnimationFrame(() => {
      state.uiPending = false;
      updateUi();
    });
  }
}

export function updateUi() {
  showFacts(state.lastElapsed);
  showNotes();
  syncControls();
  syncPreset();
  showVariations();
  showCompare();
}

// One setting's text changed by a control: a slider or a field's change is
// part of a burst, a choice's or a button's is a step of its own.
export function setText(key, value, { discrete = false } = {}) {
  state.texts = { ...state.texts, [key]: value };
  regenerate({ deferUi: !discrete });
  commit({ discrete, key });
}

// Every text at once (a preset, a pin, Reset all).
export function applyTexts(next, message) {
  state.texts = Object.fromEntries(state.settings.map((s) => [s.key, next[s.key] ?? '']));
  regenerate({ fit: true });
  commit({ discrete: true });
  if (message) say(message);
}
