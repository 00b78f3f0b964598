// The address and the history: the texts in the fragment ("." as the
// decimal separator), one history entry per burst of changes, undo and redo
// within the page's own entries.
import { $, counted, say, separator, typedInteger, westernDigits } from './format.js';
import { heightForLink } from './height.js';
import { setHeightText, setTexts, showPins } from './page.js';
import { HEIGHT_KEY } from './preset_store.js';
import { kMaxPins, state } from './state.js';

// The words of a link's parts beside the settings' keys.
const kPin = 'pin';
const kLinkWords = [HEIGHT_KEY, kPin];
// A link's key names a setting as a key of lobra's --set does: blanks
// around it taken off, ASCII letters in any case.
const linkKey = (key) => state.lib.keyOf(key, { trim: true, words: kLinkWords });

// A text for the address; a lone half of a surrogate pair (a value cut in
// the middle of a character) is taken as U+FFFD, which encodeURIComponent
// takes where it refuses the half.
const encode = (text) => encodeURIComponent(text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'));

function linkText(setting, text, generated) {
  if (setting.kind !== 'number' || separator === '.') return text;
  // The value used when the text reads in this locale; otherwise the text
  // as it is (it reads nowhere as a number, so nowhere gives a shape).
  return generated && generated.readings[setting.key] === 'read' ? generated.used[setting.key] : text;
}

function settingsPart(t, generated) {
  return state.settings.filter((s) => (t[s.key] ?? '') !== '')
    .map((s) => `${encode(s.key)}=${encode(linkText(s, t[s.key], generated))}`).join('&');
}

// The current settings, the height, then each pinned shape's as "pin=" and
// its own settings part.
function fragmentOf(t) {
  const pinned = state.pins.map((p, k) => `${kPin}=${encode(settingsPart(p, state.pinnedShapes[k]))}`);
  const height = heightForLink();
  return '#' + [settingsPart(t, state.shape), height ? `${HEIGHT_KEY}=${height}` : '', ...pinned]
    .filter((part) => part !== '').join('&');
}

// A link's number has ".", "," or Arabic's '\u066b' before its decimals,
// and its digits may be the Arabic-Indic ones, whatever the language of
// the browser that wrote it or opens it (the page writes "." and the
// module's digits): in this locale's terms, so that "Depth=32,5" is 32.5
// everywhere. Any other text is left as it is, for its note.
function linkNumber(value) {
  const western = westernDigits(value);
  return /^\s*[+-]?\d*[.,\u066b]?\d*([eE][+-]?\d+)?\s*$/.test(western)
    ? western.replace(/[.,\u066b]/, separator) : value;
}

// A link's Height is read as its Depth is: "1,000" is 1 mm in every
// language, as "1.000" is. The field shows its digits as the link has them.
const linkHeight = (value) => value.replace(/[.,\u066b]/, separator);

// What a link's value of a setting means in this locale.
const kLinkValue = { number: linkNumber, integer: typedInteger };

// A part of a link as text: "+" is a space, as in a form's query string
// ("Aspect+rate=1"); a plus itself is "%2B", as the page writes it.
const decode = (part) => decodeURIComponent(part.replaceAll('+', ' '));

// The texts a fragment holds, each setting's first value; with `found`,
// also the height (its first) and the pins (the first kMaxPins that hold a
// setting: `found.skipped` counts those that hold none, which would pin
// the module's defaults for no reason the link gives). A kept pin's parts
// that are not settings count as the link's.
function textsFromFragment(hash, found = null) {
  const result = {};
  let unreadable = 0;
  for (const part of hash.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    try {
      const key = linkKey(decode(eq < 0 ? part : part.slice(0, eq)));
      let value = eq < 0 ? '' : decode(part.slice(eq + 1));
      if (found && key === kPin) {
        if (found.pins.length < kMaxPins) {
          const pin = textsFromFragment(value);
          if (Object.keys(pin.texts).length === 0) {
            found.skipped = (found.skipped ?? 0) + 1;
          } else {
            found.pins.push(pin.texts);
            unreadable += pin.unreadable;
          }
        }
        continue;
      }
      if (found && key === HEIGHT_KEY) {
        found.height ??= linkHeight(value);
        continue;
      }
      const known = state.settings.find((s) => s.key === key);
      if (known && kLinkValue[known.kind]) value = kLinkValue[known.kind](value);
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

// The page's own entries after the one shown that the browser still
// holds. Nothing else knows after a reload: another site opened from an
// earlier entry has dropped them, and Forward would leave the page. Where
// the browser does not say (no navigation API), none.
function laterEntries() {
  try {
    const { currentEntry } = window.navigation;
    const page = (url) => url?.replace(/#.*$/s, '');
    let n = 0;
    for (const entry of window.navigation.entries().slice(currentEntry.index + 1)) {
      if (page(entry.url) !== page(currentEntry.url)) break;
      ++n;
    }
    return n;
  } catch {
    return 0;
  }
}

// The entry shown is now `n`: the steps of Undo and Redo under way land
// there or further.
function landed(n) {
  const h = state.history;
  h.index = n;
  if (h.steps > 0) --h.steps;
  if (h.steps === 0 || h.target === n) {
    h.steps = 0;
    h.target = n;
  }
}

export function showHistoryButtons() {
  $('undo').disabled = state.history.target <= 0;
  $('redo').disabled = state.history.target >= state.history.newest;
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
    history.pushState({ n: h.index + 1 }, '', fragment);
    h.loaded = fragment;
    h.steps = 0;
    landed(h.index + 1);
    h.newest = h.index;
  }
  showHistoryButtons();
}

// What changed between two sets of texts, for a person: "Count 3, Type 1".
function changes(before, after) {
  const list = state.settings.filter((s) => (before[s.key] ?? '') !== (after[s.key] ?? ''))
    .map((s) => `${s.key} ${after[s.key] || 'default'}`);
  return list.join(', ');
}

// The page's own address at most this long; one longer is cut.
const longest = () => 8 * state.lib.lineUnits;

// What the page reads of a fragment, as a fragment: each setting's first
// part, the first height and the first kMaxPins pins (`nested` for a pin's
// own, which holds settings alone), each value cut to what a settings line
// holds. `cut` gets the keys of the values cut, with their lengths.
// Returns it and the number of parts left out.
function readPart(fragment, cut, nested = false) {
  const kept = [];
  const seen = new Set();
  let pins = 0, dropped = 0;
  for (const part of fragment.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    const rawKey = eq < 0 ? part : part.slice(0, eq);
    let key, value;
    try {
      key = linkKey(decode(rawKey));
      value = eq < 0 ? '' : decode(part.slice(eq + 1));
    } catch {
      ++dropped;
      continue;
    }
    if (key === kPin && !nested && pins < kMaxPins) {
      ++pins;
      kept.push(`${rawKey}=${encode(readPart(value, {}, true).fragment)}`);
    } else if (key === null || key === kPin || (key === HEIGHT_KEY && nested) || seen.has(key)) {
      ++dropped;
    } else {
      seen.add(key);
      if (value.length > state.lib.lineUnits) {
        if (!nested) cut[key] = value.length;
        value = value.slice(0, state.lib.lineUnits);
      }
      kept.push(`${rawKey}=${encode(value)}`);
    }
  }
  return { fragment: kept.join('&'), dropped };
}

// An address far longer than any settings make is cut to what the page
// reads of it, and the page opens again on the short one: while a
// document's address is megabytes long, the browser takes seconds over
// each use of storage, even after the address changes. What was cut and
// left out rides in the history entry's state, which marks the entry as
// cut: the page opens again once, however long the address still is
// (values of 2047 characters that take 9 in an address each). Returns
// whether the page opens again.
export function shortenAddress() {
  if (location.hash.length <= longest() || history.state?.shortened) return false;
  const cut = {};
  const { fragment, dropped } = readPart(location.hash, cut);
  history.replaceState({ shortened: { length: location.hash.length - 1, dropped, cut } }, '', `#${fragment}`);
  location.reload();
  return true;
}

// Says what was cut and left out of a link, before or after the page
// opened again.
function sayCut(shortened, unreadable, skippedPins) {
  const said = [];
  if (shortened) {
    said.push(`The link was ${shortened.length.toLocaleString('en')} characters long, far more than settings make;`,
      `the page keeps what it reads of it${shortened.dropped ? `, and leaves out ${counted(shortened.dropped, 'part')} ` +
      'that are not settings, repeat one, or pin more than four shapes' : ''}.`);
  } else if (unreadable > 0) {
    said.push(`The link holds ${counted(unreadable, 'part')} that ${unreadable === 1 ? 'is' : 'are'} not settings; ` +
      `${unreadable === 1 ? 'it was' : 'they were'} ignored.`);
  }
  if (skippedPins > 0) {
    said.push(`The link holds ${counted(skippedPins, 'pin')} with no setting the page reads; ` +
      `${skippedPins === 1 ? 'it was' : 'they were'} left out.`);
  }
  const keys = Object.keys(state.cut);
  if (keys.length > 0) {
    said.push(`The link holds ${keys.length === 1 ? 'a value' : 'values'} longer than a settings line: ` +
      `${keys.join(', ')} cut to ${keys.length === 1 ? 'its' : 'their'} first ${state.lib.lineUnits} characters, as the module reads ` +
      `${keys.length === 1 ? 'it' : 'them'}.`);
  }
  if (said.length > 0) say(said.join(' '));
}

// Shows the entry the address holds. `first` for the page's opening.
export function loadFragment({ first = false } = {}) {
  const h = state.history;
  if (h.pending) clearTimeout(h.pending.timer);
  h.pending = null;
  h.burstEnds = 0;
  const from = h.index;
  // What shortenAddress() cut before the page opened again.
  const shortened = (first && history.state?.shortened) || null;
  const n = history.state?.n;
  if (Number.isInteger(n)) {
    landed(n);
    if (first) h.newest = n + laterEntries();
    else if (n > h.newest) h.newest = n;
  } else {
    // The page's first entry, or an address typed by hand: a new entry.
    h.steps = 0;
    landed(first ? 0 : h.index + 1);
    history.replaceState({ n: h.index, ...(shortened ? { shortened } : {}) }, '');
    h.newest = h.index;
  }
  h.loaded = location.hash;
  const found = { pins: [], height: null };
  const before = state.texts;
  const { texts: read, unreadable } = textsFromFragment(location.hash, found);
  state.pins = found.pins.map((p) => Object.fromEntries(state.settings.map((s) => [s.key, p[s.key] ?? ''])));
  setHeightText(found.height ?? '');
  // No fragment: the page's first state, the first example.
  setTexts(location.hash.length > 1 || Object.keys(read).length > 0 ? read : state.builtInPresets[0].texts);
  for (const [key, length] of Object.entries(shortened?.cut ?? {})) if (key in state.texts) state.cut[key] = length;
  if (!first) {
    const what = changes(before, state.texts);
    state.what = `${h.index < from ? 'Undone' : 'Redone'}${what ? `: ${what}` : ''}.`;
  }
  showPins({ fit: first });
  showHistoryButtons();
  if (Object.keys(state.cut).length > 0) {
    // The address holds what the page holds.
    history.replaceState(history.state, '', fragmentOf(state.texts));
    h.loaded = location.hash;
  }
  sayCut(shortened, unreadable, found.skipped ?? 0);
}

// Undo and redo walk the page's history, as Back and Forward do; the burst
// under way is written to its entry first.
// A step lands when the browser has shown its entry (popstate), which may
// take a while when the page is busy; a second press before that counts
// from where the first leads (`target`), not from the entry still shown.
function undo() {
  const h = state.history;
  flushPending();
  if (h.target <= 0) return;
  --h.target;
  ++h.steps;
  showHistoryButtons();
  history.back();
}

function redo() {
  const h = state.history;
  flushPending();
  if (h.target >= h.newest) return;
  ++h.target;
  ++h.steps;
  showHistoryButtons();
  history.forward();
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
  // Behind a question the shape stays as the user sees it (a preset saved
  // holds it): Back and Forward (a mouse's buttons, Alt+arrows) are shown
  // once the question is answered.
  let waiting = false;
  const show = () => {
    if ($('dialog').open) waiting = true;
    else loadFragment();
  };
  $('dialog').addEventListener('close', () => {
    if (!waiting) return;
    waiting = false;
    if (location.hash !== state.history.loaded) loadFragment();
  });
  window.addEventListener('popstate', show);
  // The page shown again from the browser's cache, after another site: the
  // entries after this one may be gone.
  window.addEventListener('pageshow', (e) => {
    if (!e.persisted) return;
    state.history.newest = state.history.index + laterEntries();
    showHistoryButtons();
  });
  // A fragment typed by hand; Back and Forward have shown theirs already.
  window.addEventListener('hashchange', () => {
    if (location.hash !== state.history.loaded) show();
  });
}
