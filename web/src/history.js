// The address and the history: the texts in the fragment ("." as the
// decimal separator), one history entry per burst of changes, undo and redo
// within the page's own entries.
import { showPins } from './compare.js';
import { heightForLink, setHeightText } from './facts.js';
import { $, say, separator } from './format.js';
import { kLineUnits, setTexts } from './page.js';
import { HEIGHT_KEY } from './preset_store.js';
import { kMaxPins, state } from './state.js';

const kNewest = 'lobra-history-newest';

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

// The current settings, the height, then each pinned shape's as "pin=" and
// its own settings part.
function fragmentOf(t) {
  const pinned = state.pins.map((p, k) => `pin=${encodeURIComponent(settingsPart(p, state.pinnedShapes[k]))}`);
  const height = heightForLink();
  return '#' + [settingsPart(t, state.shape), height ? `${HEIGHT_KEY}=${height}` : '', ...pinned]
    .filter((part) => part !== '').join('&');
}

// A link's number has "." for its separator: in this locale's terms.
const localNumber = (value) => (separator !== '.' && /^\s*[+-]?\d*\.?\d*([eE][+-]?\d+)?\s*$/.test(value)
  ? value.replace('.', separator) : value);

function textsFromFragment(hash, found = null) {
  const result = {};
  let unreadable = 0;
  for (const part of hash.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    try {
      const key = decodeURIComponent(eq < 0 ? part : part.slice(0, eq)).trim().toLowerCase();
      let value = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
      if (found && key === 'pin') {
        if (found.pins.length < kMaxPins) found.pins.push(textsFromFragment(value).texts);
        continue;
      }
      if (found && key === HEIGHT_KEY) {
        found.height = value.replace('.', separator);
        continue;
      }
      const known = state.settings.find((s) => s.key.toLowerCase() === key);
      if (known && known.kind === 'number') value = localNumber(value);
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
// preset or a file is an entry of its own. Each entry of the page's own is
// numbered from 0, the one it opened on: Undo stops there and Redo at the
// newest, so that neither leaves the page.
function flushPending() {
  const h = state.history;
  if (!h.pending) return;
  clearTimeout(h.pending.timer);
  if (h.pending.fragment !== location.hash) history.replaceState(history.state, '', h.pending.fragment);
  h.loaded = location.hash;
  h.pending = null;
}

function setNewest(n) {
  state.history.newest = n;
  try {
    sessionStorage.setItem(kNewest, String(n));
  } catch {
    // Kept in the page only.
  }
}

export function showHistoryButtons() {
  $('undo').disabled = state.history.index <= 0;
  $('redo').disabled = state.history.index >= state.history.newest;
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
  if (fragment !== location.hash) {
    history.pushState({ n: ++h.index }, '', fragment);
    h.loaded = fragment;
    setNewest(h.index);
  }
  showHistoryButtons();
}

// What changed between two sets of texts, for a person: "Count 3, Type 1".
function changes(before, after) {
  const list = state.settings.filter((s) => (before[s.key] ?? '') !== (after[s.key] ?? ''))
    .map((s) => `${s.key} ${after[s.key] || 'default'}`);
  return list.join(', ');
}

// A value in the address longer than a settings line holds, cut there, in
// a part "key=value" (a pin's part cut within); `cut` gets the key and the
// value's length.
function shortenPart(part, cut) {
  const eq = part.indexOf('=');
  if (eq < 0) return part.slice(0, 3 * kLineUnits);
  const key = part.slice(0, eq);
  let value;
  try {
    value = decodeURIComponent(part.slice(eq + 1));
  } catch {
    return part.slice(0, eq + 1 + 3 * kLineUnits);
  }
  if (key === 'pin') return `${key}=${encodeURIComponent(shortenFragment(value, {}))}`;
  if (value.length <= kLineUnits) return part;
  cut[key.trim().toLowerCase()] = value.length;
  return `${key}=${encodeURIComponent(value.slice(0, kLineUnits))}`;
}

function shortenFragment(fragment, cut) {
  return fragment.replace(/^#/, '').split('&').map((part) => shortenPart(part, cut)).join('&');
}

// An address far longer than any settings can make is cut to what the page
// holds, and the page opens again on the short one: while a document's
// address is megabytes long, the browser takes seconds over each use of
// storage, even after the address changes. What was cut rides in the
// history entry's state. Returns whether the page opens again.
export function shortenAddress() {
  if (location.hash.length <= 8 * kLineUnits) return false;
  const cut = {};
  history.replaceState({ cut }, '', `#${shortenFragment(location.hash, cut)}`);
  location.reload();
  return true;
}

// Shows the entry the address holds. `first` for the page's opening.
export function loadFragment({ first = false } = {}) {
  const h = state.history;
  if (h.pending) clearTimeout(h.pending.timer);
  h.pending = null;
  h.burstEnds = 0;
  const from = h.index;
  // What shortenAddress() cut before the page opened again.
  const cut = (first && history.state?.cut) || {};
  const n = history.state?.n;
  if (Number.isInteger(n)) {
    h.index = n;
    if (first) {
      let kept = n;
      try {
        kept = Number(sessionStorage.getItem(kNewest));
      } catch {
        // None kept.
      }
      setNewest(Number.isInteger(kept) && kept >= n ? kept : n);
    } else if (n > h.newest) {
      setNewest(n);
    }
  } else {
    // The page's first entry, or an address typed by hand: a new entry.
    h.index = first ? 0 : h.index + 1;
    history.replaceState({ n: h.index }, '');
    setNewest(h.index);
  }
  h.loaded = location.hash;
  const found = { pins: [], height: '' };
  const before = state.texts;
  const { texts: read, unreadable } = textsFromFragment(location.hash, found);
  state.pins = found.pins.map((p) => Object.fromEntries(state.settings.map((s) => [s.key, p[s.key] ?? ''])));
  setHeightText(found.height);
  // No fragment: the page's first state, the first example.
  setTexts(location.hash.length > 1 || Object.keys(read).length > 0 ? read : state.builtInPresets[0].texts);
  for (const s of state.settings) if (cut[s.key.toLowerCase()]) state.cut[s.key] = cut[s.key.toLowerCase()];
  if (!first) {
    const what = changes(before, state.texts);
    state.what = `${h.index < from ? 'Undone' : 'Redone'}${what ? `: ${what}` : ''}.`;
  }
  showPins({ fit: first });
  showHistoryButtons();
  if (unreadable > 0) say(`The link holds ${unreadable} part(s) that are not settings; they were ignored.`);
  if (Object.keys(state.cut).length > 0) {
    // The address holds what the page holds.
    history.replaceState(history.state, '', fragmentOf(state.texts));
    h.loaded = location.hash;
    say(`The link holds a value longer than a settings line: ${Object.keys(state.cut).join(', ')} cut to ` +
      'its first 2047 characters, as the module reads it.');
  }
}

// Undo and redo walk the page's history, as Back and Forward do; the burst
// under way is written to its entry first.
function undo() {
  flushPending();
  if (state.history.index > 0) history.back();
}

function redo() {
  flushPending();
  if (state.history.index < state.history.newest) history.forward();
}

export function wireHistory() {
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  document.addEventListener('keydown', (e) => {
    // A text field keeps its own undo of what is typed in it.
    if (!(e.ctrlKey || e.metaKey) || e.target.matches('input[type=text], textarea') || $('dialog').open) return;
    if (e.key.toLowerCase() === 'z' && !e.shiftKey) undo();
    else if ((e.key.toLowerCase() === 'z' && e.shiftKey) || e.key.toLowerCase() === 'y') redo();
    else return;
    e.preventDefault();
  });
  window.addEventListener('popstate', () => loadFragment());
  // A fragment typed by hand; Back and Forward have shown theirs already.
  window.addEventListener('hashchange', () => {
    if (location.hash !== state.history.loaded) loadFragment();
  });
}
