// Compare: shapes pinned beside the current one, in the view and in a table
// that names choices and marks what differs from the current shape.
import { applyTexts } from './actions.js';
import { soundText, volumeText } from './facts.js';
import { $, formatNumber, say } from './format.js';
import { scaleOf } from './height.js';
import { commit } from './history.js';
import { showPins } from './page.js';
import { kMaxPins, state } from './state.js';

function unpin(k) {
  state.pins = state.pins.filter((_, j) => j !== k);
  state.what = `Pin ${k + 1} removed; ${state.pins.length === 0 ? 'nothing is' : `${state.pins.length} ${state.pins.length === 1 ? 'shape is' : 'shapes are'}`} pinned.`;
  showPins();
  commit({ discrete: true });
  // The button is gone: the focus goes to the next Unpin, or to Pin.
  const next = $('compare').querySelector(`button[aria-label="Unpin ${Math.min(k + 1, state.pins.length)}"]`);
  (next ?? $('pin')).focus();
}

function pinButtons(k) {
  const use = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Use' });
  use.setAttribute('aria-label', `Use pin ${k + 1}`);
  use.addEventListener('click', () => applyTexts(state.pins[k], `The settings of pin ${k + 1}.`));
  const remove = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Unpin' });
  remove.setAttribute('aria-label', `Unpin ${k + 1}`);
  remove.addEventListener('click', () => unpin(k));
  return [use, ' ', remove];
}

// A setting's value as a person reads it: a choice by its name (a value
// the list does not name as what the module makes of it, as the choice's
// control shows it), a switch as on or off; and what it makes, to tell
// whether it differs: a value outside the list makes the first choice's
// shape.
function shown(setting, value) {
  if (setting.choices.length > 0) {
    const choice = setting.choices.find((c) => String(c.value) === value);
    if (choice) return { text: choice.label, makes: choice.label };
    const first = setting.choices[0].label;
    return { text: `Other (${value}): as ${first}`, makes: first };
  }
  if (setting.kind === 'boolean') return { text: value === '0' ? 'off' : 'on' };
  return { text: value };
}

// Fills a row's cells after its heading: texts, { text, makes } (marked by
// what they make), or nodes; with `mark`, each that differs from the
// current shape's is marked.
function fillCells(tr, cells, { mark = true } = {}) {
  const makes = (cell) => (typeof cell === 'string' ? cell : cell.makes ?? cell.text);
  cells.forEach((cell, k) => {
    const td = tr.insertCell();
    if (Array.isArray(cell)) {
      td.append(...cell);
      return;
    }
    td.textContent = typeof cell === 'string' ? cell : cell.text;
    if (mark && k > 0 && makes(cell) !== makes(cells[0])) {
      td.className = 'differs';
      td.append(Object.assign(document.createElement('span'), { className: 'visually-hidden', textContent: ' (differs)' }));
    }
  });
}

// The Sound row: whether each shape's downloads are sound, as the facts say
// it of the current one, once their exact checks are in; marked when every
// check is in.
export function showSoundRow() {
  const tr = $('compare-sound');
  if (!tr) return;
  while (tr.cells.length > 1) tr.deleteCell(1);
  const all = [state.shape, ...state.pinnedShapes];
  fillCells(tr, all.map(soundText), { mark: all.every((s) => s.check !== undefined) });
}

// The table of the current shape and the pinned ones; it follows every
// change of the current one.
export function showCompare() {
  const { pins, settings } = state;
  $('pin').disabled = pins.length >= kMaxPins;
  $('compare-panel').hidden = pins.length === 0;
  const table = $('compare');
  table.replaceChildren();
  if (pins.length === 0) return;
  const all = [state.shape, ...state.pinnedShapes];
  const head = table.createTHead().insertRow();
  head.append(document.createElement('td'));
  for (const text of ['Now', ...pins.map((_, k) => `Pin ${k + 1}`)]) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    head.append(th);
  }
  const body = table.createTBody();
  const row = (name, cells, options) => {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = name;
    tr.append(th);
    fillCells(tr, cells, options);
    return tr;
  };
  for (const setting of settings) row(setting.key, all.map((s) => shown(setting, s.used[setting.key])));
  row('Volume', all.map((s) => volumeText(s, scaleOf(s))));
  row('Bounding box', all.map((s) => `${[0, 1, 2].map((k) => formatNumber((s.facts.high[k] - s.facts.low[k]) * scaleOf(s))).join(' × ')} mm`));
  row('Closed', all.map((s) => (s.facts.closed ? 'yes' : 'no')));
  row('Sound', []).id = 'compare-sound';
  showSoundRow();
  row('Pinned', ['', ...pins.map((_, k) => pinButtons(k))], { mark: false });
}

export function wirePin() {
  $('pin').addEventListener('click', () => {
    if (state.pins.length >= kMaxPins) return;
    state.pins = [...state.pins, { ...state.texts }];
    showPins();
    commit({ discrete: true });
    say(`Pinned as pin ${state.pins.length}: change the settings to compare with it.`);
  });
}
