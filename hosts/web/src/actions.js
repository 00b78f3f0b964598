// The changes a person makes, each a step of the page's history: one
// setting's text, every text at once (a preset, a pin, Reset all), a
// file's texts, a height.
import { say, separator } from './format.js';
import { commit } from './history.js';
import { regenerate, setHeightText, setTexts } from './page.js';
import { HEIGHT_KEY } from './preset_store.js';
import { state, tell } from './state.js';

// One setting's text changed by a control: a slider or a field's change is
// part of a burst, a choice's or a button's is a step of its own.
export function setText(key, value, { discrete = false } = {}) {
  setTexts({ ...state.texts, [key]: value });
  state.noted = key;
  regenerate({ deferUi: !discrete });
  commit({ discrete, key });
}

// Every text at once; `message` is said in the page's message line, and
// so is not part of the announcement too.
export function applyTexts(next, message) {
  setTexts(next);
  regenerate({ fit: true });
  commit({ discrete: true });
  if (message) say(message);
}

// A preset's values; a preset with a height sets it, one without keeps the
// height there is.
export function applyPreset(texts, message) {
  if (texts[HEIGHT_KEY]) setHeightText(texts[HEIGHT_KEY].replace('.', separator));
  applyTexts(texts, message);
}

// The texts a settings file holds; the message line says the rest.
export function openTexts(texts) {
  setTexts(texts);
  regenerate({ fit: true });
  commit({ discrete: true });
}

// A height typed: the facts, the check and the table follow, and the link
// keeps it; the shape and the camera stay as they are.
export function setHeight(text) {
  setHeightText(text);
  commit({ key: 'height' });
  state.noted = 'height';
  tell('size');
}
