// The customizer: the page's state is the text of the five [Setup] values.
// Controls write those texts, the module's own parsers read them, and the
// shape is regenerated on every input event.
import * as lobra from './lobra.js';
import * as view from './view.js';

const $ = (id) => document.getElementById(id);
const TYPE_NAMES = ['solid', 'ring', 'shell', 'wire'];
const NOTE_IDS = { Type: 'type-note', 'Aspect rate': 'aspect-note', Count: 'count-note', Depth: 'depth-note',
  Crystallized: 'crystallized-note' };

// The decimal separator of the user's locale, as the module takes it from
// the user's locale on Windows.
const separator = (() => {
  try {
    const part = new Intl.NumberFormat(undefined).formatToParts(1.5).find((p) => p.type === 'decimal');
    return part && part.value.length === 1 ? part.value : '.';
  } catch {
    return '.';
  }
})();

let texts = { Type: '0', 'Aspect rate': '0', Count: '3', Depth: '32', Crystallized: '1' };
let shape = null;
let viewReady = false;

function say(text, isError = false) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', isError);
}

function shorten(text) {
  return text.length > 40 ? `${text.slice(0, 37)}...` : text;
}

// Depth as lobra's summary prints it (C++ to_chars): the shortest digits
// that read back, fixed or scientific, whichever is shorter, fixed on a tie.
function formatDepth(v) {
  if (!Number.isFinite(v)) return String(v);
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  const [mantissa, exponentText] = v.toExponential().split('e');
  const sign = mantissa.startsWith('-') ? '-' : '';
  const digits = mantissa.replace('-', '').replace('.', '');
  const exponent = Number(exponentText);
  const sci = `${sign}${digits[0]}${digits.length > 1 ? '.' + digits.slice(1) : ''}e${exponent < 0 ? '-' : '+'}` +
    String(Math.abs(exponent)).padStart(2, '0');
  const point = exponent + 1;
  const fixed = point <= 0 ? `${sign}0.${'0'.repeat(-point)}${digits}`
    : point >= digits.length ? `${sign}${digits}${'0'.repeat(point - digits.length)}`
      : `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
  return fixed.length <= sci.length ? fixed : sci;
}

function formatNumber(v) {
  if (!Number.isFinite(v)) return String(v);
  return Number(v.toPrecision(6)).toString();
}

// Regenerates from the texts; `fit` refits the camera. While a slider or a
// field is being moved or typed in (`deferUi`), the facts, notes and
// controls follow once a frame, like the drawing.
let lastElapsed = 0;
let uiPending = false;
function regenerate({ fit = false, deferUi = false } = {}) {
  const start = performance.now();
  shape = lobra.generate(texts, separator);
  const generated = performance.now();
  if (viewReady) view.show(shape, { fit });
  lastElapsed = performance.now() - start;
  document.documentElement.dataset.generateMs = String(generated - start);
  if (!deferUi) {
    updateUi();
  } else if (!uiPending) {
    uiPending = true;
    requestAnimationFrame(() => {
      uiPending = false;
      updateUi();
    });
  }
}

function updateUi() {
  showFacts(lastElapsed);
  showNotes();
  syncControls();
}

function showNotes() {
  for (const key of lobra.KEYS) {
    const note = $(NOTE_IDS[key]);
    const text = texts[key] ?? '';
    if (shape.defaulted[key]) {
      const why = key === 'Depth' ? `is not a number here (decimal separator '${separator}')` : 'is not an integer';
      note.textContent = `The module's default ${lobra.DEFAULTS[key]} is used: '${shorten(text)}' ${why}.`;
    } else if (text === '') {
      note.textContent = `No value: the module's default ${lobra.DEFAULTS[key]} is used.`;
    } else {
      note.textContent = '';
    }
  }
}

function showFacts(elapsed) {
  const f = shape.facts;
  const u = shape.used;
  $('fact-settings').textContent = lobra.KEYS.map((k) => `${k}=${k === 'Depth' ? formatDepth(u.Depth) : u[k]}`).join(' ');
  $('fact-grid').textContent = `${f.rows} rows × ${f.points} points`;
  $('fact-vertices').textContent = String(f.vertices);
  $('fact-triangles').textContent = String(f.triangles);
  $('fact-volume').textContent = Number.isFinite(f.volume) ? formatNumber(f.volume) : 'not a finite number';
  $('fact-box').textContent = [0, 1, 2].map((k) => formatNumber(f.high[k] - f.low[k])).join(' × ');
  $('fact-closed').textContent = f.closed ? 'yes' : 'no';
  $('fact-time').textContent = `${elapsed.toFixed(2)} ms`;
}

// Controls show the texts: a field its text as typed, a slider or choice
// the value the module uses.
function syncControls() {
  const used = shape.used;
  for (const [id, key, count] of [['type', 'Type', 4], ['aspect', 'Aspect rate', 3]]) {
    const select = $(id);
    const value = String(used[key]);
    let other = select.querySelector('option[data-other]');
    const listed = Number(value) >= 0 && Number(value) < count && String(Number(value)) === value;
    if (!listed) {
      if (!other) {
        other = document.createElement('option');
        other.dataset.other = '1';
        select.appendChild(other);
      }
      other.value = value;
      other.textContent = key === 'Type' ? `Other (${value}): solid` : `Other (${value}): 33 rows × 33 points`;
    } else if (other) {
      other.remove();
    }
    select.value = value;
  }
  if (document.activeElement !== $('count')) $('count').value = texts.Count ?? '';
  if (document.activeElement !== $('depth')) $('depth').value = texts.Depth ?? '';
  $('count-slider').value = String(Math.max(0, Math.min(12, Math.abs(used.Count))));
  $('depth-slider').value = String(Math.max(-50, Math.min(127, used.Depth)));
  $('crystallized').checked = used.Crystallized === 1;
}

// The URL fragment holds the texts: a link reproduces the shape.
function fragmentOf(t) {
  return '#' + lobra.KEYS.filter((k) => (t[k] ?? '') !== '')
    .map((k) => `${encodeURIComponent(k)}=${encodeURIComponent(t[k])}`).join('&');
}

function textsFromFragment(hash) {
  const result = {};
  let unreadable = 0;
  for (const part of hash.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    try {
      const key = decodeURIComponent(eq < 0 ? part : part.slice(0, eq));
      const value = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
      const known = lobra.KEYS.find((k) => k.toLowerCase() === key.trim().toLowerCase());
      if (known && !(known in result)) result[known] = value;
      else if (!known) ++unreadable;
    } catch {
      ++unreadable;
    }
  }
  return { texts: result, unreadable };
}

// A change the user made: a complete change adds a history entry; while a
// slider moves, the current entry follows a moment later, since rewriting
// the address on every input event costs more than regenerating.
let pendingReplace = 0;
function commit(push) {
  clearTimeout(pendingReplace);
  const apply = () => {
    const fragment = fragmentOf(texts);
    if (fragment === location.hash) return;
    if (push) history.pushState(null, '', fragment);
    else history.replaceState(null, '', fragment);
  };
  if (push) apply();
  else pendingReplace = setTimeout(apply, 150);
}

function setText(key, value, { push = false } = {}) {
  texts = { ...texts, [key]: value };
  regenerate({ deferUi: !push });
  commit(push);
}

function loadFragment() {
  clearTimeout(pendingReplace);
  const { texts: read, unreadable } = textsFromFragment(location.hash);
  if (location.hash.length > 1 || Object.keys(read).length > 0) {
    texts = Object.fromEntries(lobra.KEYS.map((k) => [k, read[k] ?? '']));
  }
  regenerate({ fit: true });
  if (unreadable > 0) say(`The link holds ${unreadable} part(s) that are not settings; they were ignored.`);
}

async function openFile(file) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { texts: read, found } = lobra.readIni(bytes);
    texts = read;
    regenerate({ fit: true });
    commit(true);
    say(found === 0
      ? `${file.name}: no [Setup] values found, so the module's defaults are used.`
      : `${file.name}: ${found} of 5 settings read, as the module reads them.`);
  } catch (e) {
    say(`${file.name}: cannot be read (${e.message}).`, true);
  }
}

function baseName() {
  const u = shape.used;
  const type = TYPE_NAMES[u.Type] ?? `type${u.Type}`;
  const aspect = u['Aspect rate'] === 1 ? '-65x17' : u['Aspect rate'] === 2 ? '-129x9' : '';
  return `${type}-count${u.Count}-depth${formatDepth(u.Depth)}${aspect}`;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The settings as the module reads them back: every value written in the
// form its parser takes.
function iniText() {
  const u = shape.used;
  const depth = String(u.Depth).replace('.', separator);
  return `[Setup]\r\nType=${u.Type}\r\nAspect rate=${u['Aspect rate']}\r\nCount=${u.Count}\r\n` +
    `Depth=${depth}\r\nCrystallized=${u.Crystallized}\r\n`;
}

function wire() {
  $('type').addEventListener('input', (e) => setText('Type', e.target.value, { push: true }));
  $('aspect').addEventListener('input', (e) => setText('Aspect rate', e.target.value, { push: true }));
  $('crystallized').addEventListener('input', (e) => setText('Crystallized', e.target.checked ? '1' : '0', { push: true }));
  for (const [field, slider, key] of [['count', 'count-slider', 'Count'], ['depth', 'depth-slider', 'Depth']]) {
    $(slider).addEventListener('input', (e) => {
      $(field).value = e.target.value.replace('.', separator);
      setText(key, $(field).value);
    });
    $(slider).addEventListener('change', () => commit(true));
    $(field).addEventListener('input', (e) => setText(key, e.target.value));
    $(field).addEventListener('change', () => commit(true));
  }
  $('lines').addEventListener('input', (e) => view.setLines(e.target.checked));
  $('flat').addEventListener('input', (e) => view.setFlat(e.target.checked));
  $('fit').addEventListener('click', () => view.fit());
  $('open').addEventListener('change', (e) => {
    if (e.target.files[0]) openFile(e.target.files[0]);
    e.target.value = '';
  });
  $('save-ini').addEventListener('click', () => download(iniText(), `${baseName()}.ini`, 'text/plain'));
  for (const format of ['stl', 'obj', 'ply', 'glb']) {
    $(`download-${format}`).addEventListener('click', () => {
      const bytes = lobra.exportMesh(format);
      if (bytes === null) {
        say(`This shape has coordinates that ${format.toUpperCase()} cannot hold (beyond a float, or not finite).`, true);
        return;
      }
      download(bytes, `${baseName()}.${format}`, 'application/octet-stream');
    });
  }
  $('download-png').addEventListener('click', async () => {
    if (!viewReady) return say('The 3D view is not available in this browser.', true);
    download(await view.picture(), `${baseName()}.png`, 'image/png');
  });
  window.addEventListener('popstate', loadFragment);
  window.addEventListener('hashchange', loadFragment);

  // Drop a settings file anywhere.
  let depth = 0;
  const hint = $('drop-hint');
  document.addEventListener('dragenter', (e) => { e.preventDefault(); ++depth; hint.hidden = false; });
  document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; hint.hidden = true; } });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    hint.hidden = true;
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) openFile(file);
  });
}

async function main() {
  try {
    await lobra.load();
  } catch (e) {
    say(`The generator could not start: ${e.message}`, true);
    return;
  }
  try {
    view.init($('view'));
    viewReady = true;
  } catch (e) {
    say(`No 3D view in this browser (${e.message}); the settings, facts and downloads still work.`, true);
  }
  wire();
  loadFragment();
  document.documentElement.dataset.ready = '1';
}

main();
