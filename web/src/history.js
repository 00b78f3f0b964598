// The address and the history: the texts in the fragment ("." as the
// decimal separator), one history entry per burst of changes, undo and redo.
import { showPins } from './compare.js';
import { $, say, separator } from './format.js';
import { kMaxPins, state } from './state.js';

function linkText(setting, text, generated) {
  if (setting.kind !== 'number' || separator === '.') return text;
  // The value used when the text reads in this locale; otherwise the text
  // as it is (it reads nowhere as a number, so nowhere gives a shape).
  return generated && generated.readings[setting.key] === 'read' ? generated.used[setting.key] : text;
}

function settingsPart(t, generated) {
  return state.settings.filter((s) => (t[s.key] ?? '') !== '')
    .map((s) => `${encodeURIComponent(s.key)}=${encodeURIComponent(linkText(s, t[s.key], generated))}`).join('&');
}

// The current settings, then each pinned shape's as "pin=" and its own
// settings part.
function fragmentOf(t) {
  const pinned = state.pins.map((p, k) => `pin=${encodeURIComponent(settingsPart(p, state.pinnedShapes[k]))}`);
  return '#' + [settingsPart(t, state.shape), ...pinned].filter((part) => part !== '').join('&');
}

function textsFromFragment(hash, pinsFound = null) {
  const result = {};
  let unreadable = 0;
  for (const part of hash.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    try {
      const key = decodeURIComponent(eq < 0 ? part : part.slice(0, eq));
      let value = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
      if (pinsFound && key === 'pin') {
        if (pinsFound.length < kMaxPins) pinsFound.push(textsFromFragment(value).texts);
        continue;
      }
      const known = state.settings.find((s) => s.key.toLowerCase() === key.trim().toLowerCase());
      // A link's number has "." for its separator: in this locale's terms.
      if (known && known.kind === 'number' && separator !== '.' && /^\s*[+-]?\d*\.?\d*([eE][+-]?\d+)?\s*$/.test(value))
        value = value.replace('.', separator);
      if (known && !(known.key in result)) result[known.key] = value;
      else if (!known) ++unreadable;
    } catch {
      ++unreadable;
    }
  }
  return { texts: result, unreadable };
}

// History: one entry per burst of changes. A burst is a run of changes to
// one setting by a slider or a field (a drag, arrow presses, typing) with
// less than a second between them: its first change adds an entry, the
// rest rewrite that entry a moment later (rewriting the address on every
// input event costs more than regenerating). A choice, a switch, a reset, a
// preset or a file is an entry of its own.
function flushPending() {
  const h = state.history;
  if (!h.pending) return;
  clearTimeout(h.pending.timer);
  if (h.pending.fragment !== location.hash) history.replaceState(history.state, '', h.pending.fragment);
  h.pending = null;
}

export function commit({ discrete = false, key = null } = {}) {
  const h = state.history;
  const now = performance.now();
  const continues = !discrete && key === h.burstKey && now < h.burstEnds;
  h.burstEnds = discrete ? 0 : now + 1000;
  h.burstKey = discrete ? null : key;
  const fragment = fragmentOf(state.texts);
  if (continues) {
    if (h.pending) clearTimeout(h.pending.timer);
    h.pending = { fragment, timer: setTimeout(flushPending, 150) };
    return;
  }
  flushPending();
  if (fragment !== location.hash) history.pushState({ n: ++h.index }, '', fragment);
}

export function loadFragment() {
  const h = state.history;
  if (h.pending) clearTimeout(h.pending.timer);
  h.pending = null;
  h.burstEnds = 0;
  h.index = history.state?.n ?? 0;
  const found = [];
  const { texts: read, unreadable } = textsFromFragment(location.hash, found);
  state.pins = found.map((p) => Object.fromEntries(state.settings.map((s) => [s.key, p[s.key] ?? ''])));
  if (location.hash.length > 1 || Object.keys(read).length > 0) {
    state.texts = Object.fromEntries(state.settings.map((s) => [s.key, read[s.key] ?? '']));
  } else {
    // No fragment: the page's first state, the first example.
    state.texts = { ...state.builtInPresets[0].texts };
  }
  showPins({ fit: true });
  if (unreadable > 0) say(`The link holds ${unreadable} part(s) that are not settings; they were ignored.`);
}

// Undo and redo walk the page's history, as Back and Forward do; the burst
// under way is written to its entry first.
function undo() {
  flushPending();
  history.back();
}

function redo() {
  flushPending();
  history.forward();
}

export function wireHistory() {
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  document.addEventListener('keydown', (e) => {
    // A text field keeps its own undo of what is typed in it.
    if (!(e.ctrlKey || e.metaKey) || e.target.matches('input[type=text], textarea')) return;
    if (e.key.toLowerCase() === 'z' && !e.shiftKey) undo();
    else if ((e.key.toLowerCase() === 'z' && e.shiftKey) || e.key.toLowerCase() === 'y') redo();
    else return;
    e.preventDefault();
  });
  window.addEventListener('popstate', loadFragment);
  window.addEventListener('hashchange', loadFragment);
}
