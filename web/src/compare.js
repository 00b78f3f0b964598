// Compare: shapes pinned beside the current one, in the view and in a table.
import { $, formatNumber, say, separator } from './format.js';
import { heightMm, meshScale } from './facts.js';
import { commit } from './history.js';
import { applyTexts, regenerate } from './page.js';
import { kMaxPins, state } from './state.js';

function refreshPins() {
  state.pinnedShapes = state.pins.map((t) => state.lib.generate(t, separator));
}

// Shows the pinned shapes; the current one is generated last, as downloads
// write the last one generated.
export function showPins({ fit = false } = {}) {
  refreshPins();
  regenerate({ fit });
  state.view?.pin(state.pinnedShapes);
  $('pin').disabled = state.pins.length >= kMaxPins;
}

function pinButtons(k) {
  const use = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Use' });
  use.setAttribute('aria-label', `Use pin ${k + 1}`);
  use.addEventListener('click', () => applyTexts(state.pins[k], `The settings of pin ${k + 1}.`));
  const unpin = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Unpin' });
  unpin.setAttribute('aria-label', `Unpin ${k + 1}`);
  unpin.addEventListener('click', () => {
    state.pins = state.pins.filter((_, j) => j !== k);
    showPins();
    commit({ discrete: true });
  });
  return [use, ' ', unpin];
}

// The table of the current shape and the pinned ones; it follows every
// change of the current one.
export function showCompare() {
  const { pins, settings } = state;
  const panel = $('compare-panel');
  panel.hidden = pins.length === 0;
  const table = $('compare');
  table.replaceChildren();
  if (pins.length === 0) return;
  const all = [state.shape, ...state.pinnedShapes];
  const scale = meshScale();
  const unit = heightMm() !== null ? ' mm' : '';
  const row = (head, cells) => {
    const tr = table.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = head;
    tr.append(th);
    for (const cell of cells) {
      const td = tr.insertCell();
      if (typeof cell === 'string') td.textContent = cell;
      else td.append(...cell);
    }
  };
  const head = table.createTHead().insertRow();
  head.insertCell();
  for (const text of ['Now', ...pins.map((_, k) => `Pin ${k + 1}`)]) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    head.append(th);
  }
  for (const setting of settings) row(setting.key, all.map((s) => s.used[setting.key]));
  row('Volume', all.map((s) => s.facts.volume === null ? 'not finite'
    : `${formatNumber(s.facts.volume * scale ** 3)}${unit ? ' mm³' : ''}`));
  row('Bounding box', all.map((s) => [0, 1, 2].map((k) => formatNumber((s.facts.high[k] - s.facts.low[k]) * scale)).join(' × ') + unit));
  row('Closed', all.map((s) => (s.facts.closed ? 'yes' : 'no')));
  row('Pinned', ['', ...pins.map((_, k) => pinButtons(k))]);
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
