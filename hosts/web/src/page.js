// The page's cycle: texts change, the shape is regenerated, and the views
// that listen to the store draw what the page shows of it.
import { separator } from './format.js';
import { heightForLink, kDefaultSideMm, readHeight } from './height.js';
import { HEIGHT_KEY } from './preset_store.js';
import { state, tell } from './state.js';


// Sets the texts, each cut to what a settings line holds; the cut ones are
// remembered with their length, for their note. A setting that `next`
// leaves out (a link or a preset that says nothing of it) is empty and
// quiet: its default needs no note until the user empties it.
export function setTexts(next) {
  const before = { texts: state.texts, cut: state.cut, quiet: state.quiet };
  const units = state.lib.lineUnits;
  state.cut = {};
  state.quiet = {};
  state.texts = Object.fromEntries(state.settings.map((s) => {
    const text = next[s.key] ?? '';
    if (next[s.key] === undefined || (text === '' && before.quiet[s.key])) state.quiet[s.key] = true;
    if (text.length > units) {
      state.cut[s.key] = text.length;
      return [s.key, text.slice(0, units)];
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
  state.shape = state.lib.generate(state.texts, separator, kDefaultSideMm);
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

// The facts, notes, controls, preset list, strip, table and announcement
// follow the shape (main.js wires them in that order).
export function updateUi({ burst = false } = {}) {
  tell('shape', { burst });
}

// The Height field's text: the height used, and its note when it is none.
export function setHeightText(text) {
  const { mm, note, moduleSize } = readHeight(text);
  state.heightText = text;
  state.heightMm = mm;
  state.moduleSize = moduleSize;
  state.heightNote = note ? `${note} The downloads fit a ${kDefaultSideMm} mm cube, as with the field empty.` : '';
  tell('height');
}

// Generates the pinned shapes, then the current one last, as downloads
// write the last one generated, and shows them. The camera stays where the
// user put it unless `fit`.
export function showPins({ fit = false } = {}) {
  state.pinnedShapes = state.pins.map((t) => state.lib.generate(t, separator, kDefaultSideMm));
  regenerate({ fit });
  state.view?.pin(state.pinnedShapes, { fit });
}

// The page's values as a preset keeps them: the texts, and the height
// when one is set.
export function presetTexts() {
  const height = heightForLink();
  return height ? { ...state.texts, [HEIGHT_KEY]: height } : { ...state.texts };
}
