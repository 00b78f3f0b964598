// Variations: pictures of the neighbouring values of the setting in focus,
// each a shape of its own: within what the control offers, never the
// current shape again.
import { setText } from './actions.js';
import { $, separator } from './format.js';
import { state } from './state.js';

const kThumbWidth = 88, kThumbHeight = 66;
const kEachSide = 4;

// A round step for a decimal setting's variations: about a twentieth of
// what its controls offer.
function roundStep(setting) {
  const wanted = (setting.high - setting.low) / 20;
  const power = 10 ** Math.floor(Math.log10(wanted));
  return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= wanted);
}

// The values next to the one used: each other choice, the other state of a
// switch, or eight steps around a number, moved inside the control's range
// when they would leave it. An integer setting's shape is that of the
// value's magnitude (a negative Count gives the lobes of its magnitude), so
// its steps go from the magnitude, and none repeats it.
export function variationsOf(setting, used) {
  if (setting.choices.length > 0)
    return setting.choices.filter((c) => String(c.value) !== used)
      .map((c) => ({ value: String(c.value), caption: c.name, name: c.label }));
  if (setting.kind === 'boolean') {
    const value = used === '0' ? '1' : '0';
    return [{ value, caption: value === '0' ? 'off' : 'on', name: value === '0' ? 'off' : 'on' }];
  }
  const integer = setting.kind === 'integer';
  const base = integer ? Math.abs(Number(used)) : Number(used);
  const inRange = base >= setting.low && base <= setting.high;
  // Far outside the range a step of the control's would be lost in the
  // value's last digits (1e20 + 10 is 1e20): the steps there are a tenth of
  // the value's size, so that each picture is a shape of its own.
  const step = integer ? 1 : inRange ? roundStep(setting) : Math.max(roundStep(setting), magnitudeStep(base));
  const lowest = Math.round((setting.low - base) / step), highest = Math.round((setting.high - base) / step);
  // The first of 2 × kEachSide + 1 steps (the current value among them).
  let first = -kEachSide;
  if (inRange) first = Math.max(lowest, Math.min(first, highest - 2 * kEachSide));
  const values = [];
  const seen = new Set([base]);
  for (let k = first; k <= first + 2 * kEachSide; ++k) {
    if (k === 0) continue;
    const v = Number((base + k * step).toPrecision(12));
    if (seen.has(v) || (inRange && (v < setting.low || v > setting.high))) continue;
    seen.add(v);
    const text = String(v);
    values.push({ value: text.replace('.', separator), caption: text, name: text });
  }
  return values;
}

// A round step of about a tenth of a value's size: 1e19 for 1e20.
function magnitudeStep(value) {
  return Math.abs(value) > 0 ? 10 ** (Math.floor(Math.log10(Math.abs(value))) - 1) : 0;
}

function newButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'variation';
  const canvas = Object.assign(document.createElement('canvas'), { width: kThumbWidth, height: kThumbHeight });
  canvas.setAttribute('aria-hidden', 'true');
  // The mark of a picture whose shape needs a warning; empty for none.
  const mark = Object.assign(document.createElement('span'), { className: 'mark' });
  button.append(canvas, mark, document.createElement('span'));
  button.addEventListener('click', () => useVariation(button));
  return button;
}

// Applies a variation. The strip then shows the neighbours of the new
// value, and the focus moves to the picture of the value just left, so
// that a second press goes back rather than on; the announcement says both.
function useVariation(button) {
  const { key, value, name } = button.dataset;
  const before = state.shape.used[key];
  const focused = document.activeElement === button;
  state.what = `${key} ${name}.${focused ? ` The focused picture is now ${key} ${before}, the value before.` : ''}`;
  setText(key, value, { discrete: true });
  const strip = $('variations');
  const back = [...strip.children].find((b) => Number(b.dataset.value.replace(separator, '.')) === Number(before)) ??
    [...strip.children].find((b) => b.dataset.value === before);
  if (focused) (back ?? strip.firstChild)?.focus();
}

// While a burst of changes goes on (a slider's drag), the strip waits for it
// to rest: drawing its eight shapes costs more than a frame.
const kBurstRest = 150;

export function showVariations({ burst = false } = {}) {
  clearTimeout(state.stripTimer);
  if (burst) {
    state.stripTimer = setTimeout(drawStrip, kBurstRest);
    return;
  }
  drawStrip();
}

function drawStrip() {
  const setting = state.settings.find((s) => s.key === state.focusKey);
  const list = variationsOf(setting, state.shape.used[setting.key])
    .map((v) => ({ ...v, texts: { ...state.texts, [setting.key]: v.value } }));
  const start = performance.now();
  const pictures = state.lib.variations(list.map((v) => v.texts), separator, kThumbWidth, kThumbHeight);
  const strip = $('variations');
  $('variations-title').textContent = `Variations of ${setting.key}`;
  while (strip.children.length > list.length) strip.lastChild.remove();
  while (strip.children.length < list.length) strip.append(newButton());
  list.forEach((v, n) => {
    const button = strip.children[n];
    Object.assign(button.dataset, { key: setting.key, value: v.value, name: v.name });
    button.setAttribute('aria-label', `${setting.key} ${v.name}`);
    button.lastChild.textContent = v.caption;
    button.firstChild.getContext('2d').putImageData(new ImageData(pictures[n], kThumbWidth, kThumbHeight), 0, 0);
    button.children[1].textContent = '';
  });
  document.documentElement.dataset.variationsMs = String(performance.now() - start);
  strip.dataset.drawn = String(Number(strip.dataset.drawn ?? 0) + 1);  // how many strips were drawn, for the tests
  markVariations(0);
}

// Marks the pictures whose shapes cross, overlap or touch themselves, one
// at a time after the strip is drawn: each check costs more than a picture,
// and a newer strip stops the marking of the old one.
function markVariations(n) {
  clearTimeout(state.marking);
  const strip = $('variations');
  strip.dataset.marked = String(n);  // how many are checked, for the tests
  if (n >= strip.children.length) return;
  state.marking = setTimeout(() => {
    const button = strip.children[n];
    const sound = state.lib.variationSound(n);
    button.children[1].textContent = sound ? '' : '!';
    button.setAttribute('aria-label', `${button.dataset.key} ${button.dataset.name}${sound ? '' : ', not sound: it crosses or touches itself'}`);
    button.title = sound ? '' : 'This shape crosses or touches itself: a slicer may print it wrong.';
    markVariations(n + 1);
  }, 0);
}
