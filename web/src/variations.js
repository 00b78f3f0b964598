// Variations: pictures of the neighbouring values of the setting in focus.
import { $, separator } from './format.js';
import { setText } from './page.js';
import { state } from './state.js';

const kThumbWidth = 88, kThumbHeight = 66;

// A round step for a decimal setting's variations: about a twentieth of
// what its controls offer.
function roundStep(setting) {
  const wanted = (setting.high - setting.low) / 20;
  const power = 10 ** Math.floor(Math.log10(wanted));
  return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= wanted);
}

// The values next to the one used: each other choice, the other state of a
// switch, or four steps either side of a number.
function variationsOf(setting) {
  const used = state.shape.used[setting.key];
  if (setting.choices.length > 0)
    return setting.choices.filter((c) => String(c.value) !== used)
      .map((c) => ({ value: String(c.value), caption: c.name, name: c.label }));
  if (setting.kind === 'boolean') {
    const value = used === '0' ? '1' : '0';
    return [{ value, caption: value, name: value }];
  }
  const step = setting.kind === 'integer' ? 1 : roundStep(setting);
  const base = Number(used);
  return [-4, -3, -2, -1, 1, 2, 3, 4].map((k) => {
    const v = String(Number((base + k * step).toPrecision(12)));
    return { value: v.replace('.', separator), caption: v, name: v };
  });
}

function newButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'variation';
  const canvas = Object.assign(document.createElement('canvas'), { width: kThumbWidth, height: kThumbHeight });
  canvas.setAttribute('aria-hidden', 'true');
  button.append(canvas, document.createElement('span'));
  button.addEventListener('click', () => setText(button.dataset.key, button.dataset.value, { discrete: true }));
  return button;
}

export function showVariations() {
  const setting = state.settings.find((s) => s.key === state.focusKey);
  const list = variationsOf(setting).map((v) => ({ ...v, texts: { ...state.texts, [setting.key]: v.value } }));
  const start = performance.now();
  const pictures = state.lib.variations(list.map((v) => v.texts), separator, kThumbWidth, kThumbHeight);
  const strip = $('variations');
  $('variations-title').textContent = `Variations of ${setting.key}`;
  while (strip.children.length > list.length) strip.lastChild.remove();
  while (strip.children.length < list.length) strip.append(newButton());
  list.forEach((v, n) => {
    const button = strip.children[n];
    button.dataset.key = setting.key;
    button.dataset.value = v.value;
    button.setAttribute('aria-label', `${setting.key} ${v.name}`);
    button.lastChild.textContent = v.caption;
    button.firstChild.getContext('2d').putImageData(new ImageData(pictures[n], kThumbWidth, kThumbHeight), 0, 0);
  });
  document.documentElement.dataset.variationsMs = String(performance.now() - start);
}
