// What a screen reader hears: changes of the shape, said politely in the
// live region #announce. A burst of changes (a slider's drag, typing) says
// only its result, once the burst has rested for a moment.
import { $ } from './format.js';
import { state } from './state.js';

const kRest = 700;  // ms without a change before the result is said

export function announce(text, { now = false } = {}) {
  clearTimeout(state.announcing);
  const say = () => {
    const region = $('announce');
    // The same words again are said again.
    region.textContent = region.textContent === text ? `${text}\u00a0` : text;
  };
  if (now) say();
  else state.announcing = setTimeout(say, kRest);
}
