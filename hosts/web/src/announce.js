// What a screen reader hears: changes of the shape, said politely in the
// live region #announce. A burst of changes (a slider's drag, typing) says
// only its result, once the burst has rested for a moment. The words may
// be a function, called when they are said: a result put together then
// holds what came in meanwhile (the exact check's warnings).
import { $ } from './format.js';
import { state } from './state.js';

const kRest = 700;  // ms without a change before the result is said

export function announce(words) {
  clearTimeout(state.announcing);
  state.announcing = setTimeout(() => {
    const text = typeof words === 'function' ? words() : words;
    if (!text) return;
    const region = $('announce');
    // The same words again are said again.
    region.textContent = region.textContent === text ? `${text}\u00a0` : text;
  }, kRest);
}
