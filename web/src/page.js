// The page's cycle: texts change, the shape is regenerated, and what the
// page shows of it follows.
import { showCompare } from './compare.js';
import { showNotes, syncControls } from './controls.js';
import { announceResult, checkShape, showFacts } from './facts.js';
import { kLineUnits, say, separator } from './format.js';
import { commit } from './history.js';
import { HEIGHT_KEY } from './preset_store.js';
import { syncPreset } from './presets.js';
import { heightForLink, setHeightText } from './size.js';
import { state } from './state.js';
import { showVariations } from './variations.js';


// Sets the texts, each cut to what a settings line holds; the cut ones are
// remembered with their length, for their note. A setting that `next`
// leaves out (a link or a preset that says nothing of it) is empty and
// quiet: its default needs no note until the user empties it.
export function setTexts(next) {
  const before = { texts: state.texts, cut: state.cut, quiet: state.quiet };
  state.cut = {};
  state.quiet = {};
  state.texts = Object.fromEntries(state.settings.map((s) => {
    const text = next[s.key] ?? '';
    if (next[s.key] === undefined || (text === '' && before.quiet[s.key])) state.quiet[s.key] = true;
    if (text.length > kLineUnits) {
      state.cut[s.key] = text.length;
      return [s.key, text.slice(0, kLineUnits)];
    }
    if (before.cut[s.key] && before.texts[s.key] === text) state.cut[s.key] = before.cut[s.key];
    return [s.key, text];
  }));
}

// While a slider or a field is being moved or typed in (`deferUi`), the
// facts, notes and controls follow once a frame, like the drawing; the
// exact check and the strip of variations, which cost more than a frame,
// once the burst rests.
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
      updateUi({ burst: true });
    });
  }
}

export function updateUi({ burst = false } = {}) {
  showFacts(state.lastElapsed);
  checkShape({ burst });
  showNotes();
  syncControls();
  syncPreset();
  showVariations({ burst });
  showCompare();
  if (state.ready) announceResult();
}

// One setting's text changed by a control: a slider or a field's change is
// part of a burst, a choice's or a button's is a step of its own.
export function setText(key, value, { discrete = false } = {}) {
  setTexts({ ...state.texts, [key]: value });
  state.noted = key;
  regenerate({ deferUi: !discrete });
  commit({ discrete, key });
}

// Every text at once (a preset, a pin, Reset all); `message` is said in
// the page's message line, and so is not part of the announcement too.
export function applyTexts(next, message) {
  setTexts(next);
  regenerate({ fit: true });
  commit({ discrete: true });
  if (message) say(message);
}

// The page's values as a preset keeps them: the texts, and the height
// when one is set.
export function presetTexts() {
  const height = heightForLink();
  return height ? { ...state.texts, [HEIGHT_KEY]: height } : { ...state.texts };
}

// A preset's values; a preset with a height sets it, one without keeps the
// height there is.
export function applyPreset(texts, message) {
  if (texts[HEIGHT_KEY]) setHeightText(texts[HEIGHT_KEY].replace('.', separator));
  applyTexts(texts, message);
}
