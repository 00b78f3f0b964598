// The customizer: the page's state is the text of the settings' values.
// Controls write those texts, the module's own parsers read them, and the
// shape is regenerated on every input event. The controls, their labels and
// help, and the downloads are made from the library's tables.
import * as lobra from './lobra.js';
import * as presets from './presets.js';
import * as view from './view.js';

const $ = (id) => document.getElementById(id);

// The decimal separator of the user's locale, as the module takes it from
// the user's locale on Windows. Typed values and saved INI files use it;
// links always use '.', so that a link means one shape everywhere.
const separator = (() => {
  try {
    const part = new Intl.NumberFormat(undefined).formatToParts(1.5).find((p) => p.type === 'decimal');
    return part && part.value.length === 1 ? part.value : '.';
  } catch {
    return '.';
  }
})();

let settings;  // the settings table
let texts = {};
let shape = null;
let viewReady = false;
let builtInPresets = [];
let pins = [];          // the pinned shapes' texts, at most four
let pinnedShapes = [];  // and what each generates
let focusKey = 'Count'; // the setting whose variations the strip shows
const kMaxPins = 4;

const idOf = (setting) => setting.name.replaceAll('_', '-');
const defaultText = (setting) => String(setting.default);

function say(text, isError = false) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', isError);
}

function shorten(text) {
  return text.length > 40 ? `${text.slice(0, 37)}...` : text;
}

function formatNumber(v) {
  if (v === null || !Number.isFinite(v)) return 'not a finite number';
  return Number(v.toPrecision(6)).toString();
}

// ---------------------------------------------------------------------------
// Controls, from the settings table.

// One row for a setting, by its kind: a choice when it names its values, a
// slider and a field for a number, a checkbox for a boolean; its help and a
// reset under it.
function settingRow(setting) {
  const id = idOf(setting);
  const row = document.createElement('div');
  row.className = 'row';
  row.dataset.key = setting.key;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = setting.unit ? `${setting.key} (${setting.unit})` : setting.key;
  row.append(label);
  let control;
  if (setting.choices.length > 0) {
    control = document.createElement('select');
    for (const choice of setting.choices) control.add(new Option(choice.label, String(choice.value)));
  } else if (setting.kind === 'boolean') {
    control = document.createElement('input');
    control.type = 'checkbox';
  } else {
    const slider = document.createElement('input');
    Object.assign(slider, { type: 'range', id: `${id}-slider`, min: setting.low, max: setting.high, step: setting.step });
    slider.setAttribute('aria-label', `${setting.key} slider`);
    row.append(slider);
    control = document.createElement('input');
    Object.assign(control, { type: 'text', spellcheck: false, placeholder: `default ${setting.default}` });
    control.inputMode = setting.kind === 'integer' ? 'numeric' : 'decimal';
  }
  control.id = id;
  control.setAttribute('aria-label', setting.key);
  const reset = document.createElement('button');
  Object.assign(reset, { type: 'button', className: 'reset', textContent: 'Reset' });
  reset.setAttribute('aria-label', `Reset ${setting.key}`);
  reset.addEventListener('click', () => setText(setting.key, defaultText(setting), { discrete: true }));
  const help = document.createElement('small');
  help.id = `${id}-help`;
  help.className = 'help';
  const range = setting.kind === 'boolean' ? '' : ` Controls offer ${setting.low} to ${setting.high}; any value is read.`;
  help.textContent = `${setting.description}. Default ${setting.default}${setting.unit ? ` ${setting.unit}` : ''}.${range}`;
  const note = document.createElement('output');
  note.id = `${id}-note`;
  note.className = 'note';
  note.htmlFor = id;
  control.setAttribute('aria-describedby', `${help.id} ${note.id}`);
  row.append(control, reset, help, note);
  return row;
}

function buildControls() {
  const fields = $('settings-fields');
  for (const setting of settings) fields.append(settingRow(setting));
  const downloads = $('downloads');
  for (const format of lobra.description.formats.filter((f) => f.available && f.kind !== 'grid')) {
    const button = document.createElement('button');
    Object.assign(button, { type: 'button', id: `download-${format.extension}`, textContent: format.label });
    downloads.insertBefore(button, $('png-size').previousElementSibling);
  }
  if (viewReady) view.setColour(lobra.description.colour);
}

// ---------------------------------------------------------------------------
// Regeneration and what the page shows of it.

// While a slider or a field is being moved or typed in (`deferUi`), the
// facts, notes and controls follow once a frame, like the drawing.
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
  syncPreset();
  showVariations();
  showCompare();
}

function showNotes() {
  for (const setting of settings) {
    const note = $(`${idOf(setting)}-note`);
    const text = texts[setting.key] ?? '';
    const reading = shape.readings[setting.key];
    if (reading === 'not an integer' || reading === 'not a number') {
      const why = reading === 'not a number' ? `is not a number here (decimal separator '${separator}')` : 'is not an integer';
      note.textContent = `The module's default ${setting.default} is used: '${shorten(text)}' ${why}.`;
    } else if (reading === 'none') {
      note.textContent = `No value: the module's default ${setting.default} is used.`;
    } else {
      note.textContent = '';
    }
  }
}

// The height in millimetres that the downloads are scaled to, or null.
function heightMm() {
  const text = $('height-mm').value.trim().replace(separator, '.');
  const v = Number(text);
  return text !== '' && Number.isFinite(v) && v > 0 ? v : null;
}

// The scale of mesh downloads: what makes the shape heightMm() tall.
function meshScale() {
  const mm = heightMm();
  return mm !== null && shape.height > 0 ? mm / shape.height : 1;
}

// The facts describe what a download holds: STL, 3MF and glTF when floats
// can hold the shape, else OBJ and PLY; in millimetres when a height is set.
function showFacts(elapsed) {
  const f = shape.facts;
  const scale = meshScale();
  const unit = heightMm() !== null ? ' mm' : '';
  $('fact-settings').textContent = settings.map((s) => `${s.key}=${shape.used[s.key]}`).join(' ');
  $('fact-grid').textContent = `${f.rows} rows × ${f.points} points`;
  $('fact-vertices').textContent = String(f.vertices);
  $('fact-triangles').textContent = String(f.triangles);
  $('fact-volume').textContent = f.volume === null ? 'not a finite number'
    : `${formatNumber(f.volume * scale * scale * scale)}${unit ? ' mm³' : ''}`;
  $('fact-box').textContent = [0, 1, 2].map((k) => formatNumber((f.high[k] - f.low[k]) * scale)).join(' × ') + unit;
  $('fact-closed').textContent = f.closed ? 'yes' : 'no';
  $('fact-time').textContent = `${elapsed.toFixed(2)} ms`;
  if (viewReady) {
    view.setRealSize(unit ? scale : 0);
    $('grid-note').textContent = `Ground squares: ${formatNumber(view.gridSpacing())}${unit ? ' mm' : ' units'} a side.`;
  }
  const notes = [];
  if (shape.floatsCannot) notes.push(`STL, 3MF and glTF cannot hold this shape: ${shape.floatsCannot}. The facts are those of the OBJ and PLY files; the view cannot draw it.`);
  if (shape.doublesCannot) notes.push(`No mesh file can hold this shape: ${shape.doublesCannot}.`);
  if (f.flat) notes.push('The shape is flat: its bounding box has no volume, so it has no inside to print.');
  else if (!f.closed) notes.push('The mesh is not a closed surface: with these settings the shape folds over itself, and slicers may reject it.');
  $('fact-notes').textContent = notes.join(' ');
}

// Controls show the texts: a field its text as typed, a slider or choice
// the value the module uses.
function syncControls() {
  for (const setting of settings) {
    const id = idOf(setting);
    const control = $(id);
    const value = shape.used[setting.key];
    if (control.tagName === 'SELECT') {
      const count = setting.choices.length;
      let other = control.querySelector('option[data-other]');
      const listed = Number(value) >= 0 && Number(value) < count && String(Number(value)) === value;
      if (!listed) {
        if (!other) {
          other = new Option('', value);
          other.dataset.other = '1';
          control.add(other);
        }
        other.value = value;
        other.textContent = `Other (${value}): as ${setting.choices[0].label}`;
      } else if (other) {
        other.remove();
      }
      control.value = value;
    } else if (control.type === 'checkbox') {
      control.checked = value !== '0';
    } else {
      if (document.activeElement !== control) control.value = texts[setting.key] ?? '';
      const slider = $(`${id}-slider`);
      const magnitude = setting.kind === 'integer' ? Math.abs(Number(value)) : Number(value);
      slider.value = String(Math.max(setting.low, Math.min(setting.high, magnitude)));
    }
  }
}

// ---------------------------------------------------------------------------
// Variations: pictures of the neighbouring values of the setting in focus.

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
  const used = shape.used[setting.key];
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

function showVariations() {
  const setting = settings.find((s) => s.key === focusKey);
  const list = variationsOf(setting).map((v) => ({ ...v, texts: { ...texts, [setting.key]: v.value } }));
  const start = performance.now();
  const pictures = lobra.variations(list.map((v) => v.texts), separator, kThumbWidth, kThumbHeight);
  const strip = $('variations');
  $('variations-title').textContent = `Variations of ${setting.key}`;
  while (strip.children.length > list.length) strip.lastChild.remove();
  while (strip.children.length < list.length) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'variation';
    const canvas = Object.assign(document.createElement('canvas'), { width: kThumbWidth, height: kThumbHeight });
    canvas.setAttribute('aria-hidden', 'true');
    button.append(canvas, document.createElement('span'));
    button.addEventListener('click', () => setText(button.dataset.key, button.dataset.value, { discrete: true }));
    strip.append(button);
  }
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

// ---------------------------------------------------------------------------
// Compare: shapes pinned beside the current one, in the view and in a table.

function refreshPins() {
  pinnedShapes = pins.map((t) => lobra.generate(t, separator));
}

// Shows the pinned shapes; the current one is generated last, as downloads
// write the last one generated.
function showPins({ fit = false } = {}) {
  refreshPins();
  regenerate({ fit });
  if (viewReady) view.pin(pinnedShapes);
  $('pin').disabled = pins.length >= kMaxPins;
}

// The table of the current shape and the pinned ones; it follows every
// change of the current one.
function showCompare() {
  const panel = $('compare-panel');
  panel.hidden = pins.length === 0;
  const table = $('compare');
  table.replaceChildren();
  if (pins.length === 0) return;
  const all = [shape, ...pinnedShapes];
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
  row('Pinned', ['', ...pins.map((_, k) => {
    const use = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Use' });
    use.setAttribute('aria-label', `Use pin ${k + 1}`);
    use.addEventListener('click', () => applyTexts(pins[k], `The settings of pin ${k + 1}.`));
    const unpin = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Unpin' });
    unpin.setAttribute('aria-label', `Unpin ${k + 1}`);
    unpin.addEventListener('click', () => {
      pins = pins.filter((_, j) => j !== k);
      showPins();
      commit({ discrete: true });
    });
    return [use, ' ', unpin];
  })]);
}

// ---------------------------------------------------------------------------
// Presets.

function allPresets() {
  return [...builtInPresets, ...presets.saved()];
}

function sameTexts(a, b) {
  return settings.every((s) => (a[s.key] ?? '') === (b[s.key] ?? ''));
}

function fillPresetList() {
  const select = $('preset');
  select.replaceChildren(new Option('Custom (changed)', ''));
  for (const p of allPresets()) select.add(new Option(p.builtIn ? `Example: ${p.name}` : p.name, `${p.builtIn ? 'b' : 'u'}:${p.name}`));
  syncPreset();
}

function presetByValue(value) {
  return allPresets().find((p) => `${p.builtIn ? 'b' : 'u'}:${p.name}` === value);
}

function syncPreset() {
  const match = allPresets().find((p) => sameTexts(p.texts, texts));
  $('preset').value = match ? `${match.builtIn ? 'b' : 'u'}:${match.name}` : '';
  const own = match && !match.builtIn;
  $('rename-preset').disabled = !own;
  $('delete-preset').disabled = !own;
}

function applyTexts(next, message) {
  texts = Object.fromEntries(settings.map((s) => [s.key, next[s.key] ?? '']));
  regenerate({ fit: true });
  commit({ discrete: true });
  if (message) say(message);
}

// ---------------------------------------------------------------------------
// The address: the texts in the fragment, "." as the decimal separator.

function linkText(setting, text, generated) {
  if (setting.kind !== 'number' || separator === '.') return text;
  // The value used when the text reads in this locale; otherwise the text
  // as it is (it reads nowhere as a number, so nowhere gives a shape).
  return generated && generated.readings[setting.key] === 'read' ? generated.used[setting.key] : text;
}

function settingsPart(t, generated) {
  return settings.filter((s) => (t[s.key] ?? '') !== '')
    .map((s) => `${encodeURIComponent(s.key)}=${encodeURIComponent(linkText(s, t[s.key], generated))}`).join('&');
}

// The current settings, then each pinned shape's as "pin=" and its own
// settings part.
function fragmentOf(t) {
  const pinned = pins.map((p, k) => `pin=${encodeURIComponent(settingsPart(p, pinnedShapes[k]))}`);
  return '#' + [settingsPart(t, shape), ...pinned].filter((part) => part !== '').join('&');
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
      const known = settings.find((s) => s.key.toLowerCase() === key.trim().toLowerCase());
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
let burstEnds = 0;
let burstKey = null;
let pending = null;  // { timer, fragment }: the burst's last state, not yet in its entry
let historyIndex = 0;

function flushPending() {
  if (!pending) return;
  clearTimeout(pending.timer);
  if (pending.fragment !== location.hash) history.replaceState(history.state, '', pending.fragment);
  pending = null;
}

function commit({ discrete = false, key = null } = {}) {
  const now = performance.now();
  const continues = !discrete && key === burstKey && now < burstEnds;
  burstEnds = discrete ? 0 : now + 1000;
  burstKey = discrete ? null : key;
  const fragment = fragmentOf(texts);
  if (continues) {
    if (pending) clearTimeout(pending.timer);
    pending = { fragment, timer: setTimeout(flushPending, 150) };
    return;
  }
  flushPending();
  if (fragment !== location.hash) history.pushState({ n: ++historyIndex }, '', fragment);
}

function setText(key, value, { discrete = false } = {}) {
  texts = { ...texts, [key]: value };
  regenerate({ deferUi: !discrete });
  commit({ discrete, key });
}

function loadFragment() {
  if (pending) clearTimeout(pending.timer);
  pending = null;
  burstEnds = 0;
  historyIndex = history.state?.n ?? 0;
  const found = [];
  const { texts: read, unreadable } = textsFromFragment(location.hash, found);
  pins = found.map((p) => Object.fromEntries(settings.map((s) => [s.key, p[s.key] ?? ''])));
  if (location.hash.length > 1 || Object.keys(read).length > 0) {
    texts = Object.fromEntries(settings.map((s) => [s.key, read[s.key] ?? '']));
  } else {
    // No fragment: the page's first state, the first example.
    texts = { ...builtInPresets[0].texts };
  }
  showPins({ fit: true });
  if (unreadable > 0) say(`The link holds ${unreadable} part(s) that are not settings; they were ignored.`);
}

// ---------------------------------------------------------------------------
// Files.

async function openFile(file) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { texts: read, found } = lobra.readIni(bytes);
    texts = read;
    regenerate({ fit: true });
    commit({ discrete: true });
    say(found === 0
      ? `${file.name}: no [${lobra.description.section}] values found, so the module's defaults are used.`
      : `${file.name}: ${found} of ${settings.length} settings read, as the module reads them.`);
  } catch (e) {
    say(`${file.name}: cannot be read (${e.message}).`, true);
  }
}

// A file name that says what the file holds: "ring-count3-depth32".
function baseName() {
  const [type, aspect, count, depth] = settings.map((s) => shape.used[s.key]);
  const typeChoice = settings[0].choices[Number(type)];
  const aspectChoice = settings[1].choices[Number(aspect)];
  const grid = aspectChoice && Number(aspect) !== 0 ? `-${aspectChoice.name}` : '';
  return `${typeChoice ? typeChoice.name : `type${type}`}-count${count}-depth${depth}${grid}`;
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

// The settings as the module reads them back on a computer set to this
// language: every value written in the form its parser takes, "Depth" with
// this locale's decimal separator.
function iniText() {
  const lines = settings.map((s) => {
    const value = shape.used[s.key];
    return `${s.key}=${s.kind === 'number' ? value.replace('.', separator) : value}`;
  });
  return `[${lobra.description.section}]\r\n${lines.join('\r\n')}\r\n`;
}

async function copyLink() {
  try {
    await navigator.clipboard.writeText(location.href);
  } catch {
    // No clipboard for this page (file:// in some browsers): the old way.
    const field = document.createElement('textarea');
    field.value = location.href;
    document.body.appendChild(field);
    field.select();
    document.execCommand('copy');
    field.remove();
  }
  say('The link to this shape is copied.');
}

// ---------------------------------------------------------------------------
// Wiring.

function wire() {
  for (const setting of settings) {
    const id = idOf(setting);
    const control = $(id);
    if (control.tagName === 'SELECT') {
      control.addEventListener('input', (e) => setText(setting.key, e.target.value, { discrete: true }));
    } else if (control.type === 'checkbox') {
      control.addEventListener('input', (e) => setText(setting.key, e.target.checked ? '1' : '0', { discrete: true }));
    } else {
      const slider = $(`${id}-slider`);
      slider.addEventListener('input', (e) => {
        control.value = e.target.value.replace('.', separator);
        setText(setting.key, control.value);
      });
      // A typed value is read as a line of the file would be: blanks and
      // one pair of quotes around it taken off.
      control.addEventListener('input', (e) => setText(setting.key, lobra.asRead(e.target.value)));
    }
  }
  $('lines').addEventListener('input', (e) => view.setLines(e.target.checked));
  $('flat').addEventListener('input', (e) => view.setFlat(e.target.checked));
  $('ground').addEventListener('input', (e) => view.setGround(e.target.checked));
  $('fit').addEventListener('click', () => view.fit());
  for (const side of ['front', 'top', 'side', 'iso']) $(`view-${side}`).addEventListener('click', () => view.look(side));
  $('height-mm').addEventListener('input', () => {
    showFacts(lastElapsed);
    if (pins.length > 0) showPins();
  });
  $('reset-all').addEventListener('click', () =>
    applyTexts(Object.fromEntries(settings.map((s) => [s.key, defaultText(s)])), 'Every setting is back to the module\'s default.'));
  // Undo and redo walk the page's history, as Back and Forward do; the
  // burst under way is written to its entry first.
  const undo = () => { flushPending(); history.back(); };
  const redo = () => { flushPending(); history.forward(); };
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
  $('copy-link').addEventListener('click', copyLink);
  $('pin').addEventListener('click', () => {
    if (pins.length >= kMaxPins) return;
    pins = [...pins, { ...texts }];
    showPins();
    commit({ discrete: true });
    say(`Pinned as pin ${pins.length}: change the settings to compare with it.`);
  });
  $('settings-fields').addEventListener('focusin', (e) => {
    const key = e.target.closest('.row')?.dataset.key;
    if (key && key !== focusKey) {
      focusKey = key;
      showVariations();
    }
  });

  $('preset').addEventListener('input', (e) => {
    const p = presetByValue(e.target.value);
    if (p) applyTexts(p.texts, `Preset '${p.name}'.`);
  });
  $('save-preset').addEventListener('click', () => {
    const name = prompt('Name of the preset:', '');
    if (!name) return;
    presets.save(name, texts);
    fillPresetList();
    say(`Saved as the preset '${name}', in this browser.`);
  });
  $('rename-preset').addEventListener('click', () => {
    const p = presetByValue($('preset').value);
    const name = p && prompt('New name of the preset:', p.name);
    if (!name) return;
    presets.rename(p.name, name);
    fillPresetList();
  });
  $('delete-preset').addEventListener('click', () => {
    const p = presetByValue($('preset').value);
    if (!p || !confirm(`Delete the preset '${p.name}'?`)) return;
    presets.remove(p.name);
    fillPresetList();
  });
  $('export-presets').addEventListener('click', () =>
    download(presets.exportFile(allPresets()), 'lobra-presets.json', 'application/json'));
  $('import-presets').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    try {
      const sets = presets.importFile(await file.text(), settings.map((s) => s.key));
      for (const set of sets) presets.save(set.name, set.texts);
      fillPresetList();
      say(`${file.name}: ${sets.length} preset(s) imported.`);
    } catch (err) {
      say(`${file.name}: cannot be imported: ${err.message}.`, true);
    }
  });

  $('open').addEventListener('change', (e) => {
    if (e.target.files[0]) openFile(e.target.files[0]);
    e.target.value = '';
  });
  $('save-ini').addEventListener('click', () => download(iniText(), `${baseName()}.ini`, 'text/plain'));
  for (const format of lobra.description.formats.filter((f) => f.available && f.kind !== 'grid')) {
    $(`download-${format.extension}`).addEventListener('click', () => {
      const [width, height] = $('png-size').value.split('x').map(Number);
      // glTF is in metres by its rule: the real size goes to the others.
      const scale = format.kind === 'mesh' && format.extension !== 'glb' ? meshScale() : 1;
      const file = lobra.exportFile(format.extension, { scale, width, height });
      if (file.error) {
        say(`${format.label}: ${file.error}.`, true);
        return;
      }
      download(file.bytes, `${baseName()}.${format.extension}`, format.mimeType);
    });
  }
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
  settings = lobra.description.settings;
  builtInPresets = presets.builtIn(lobra.readIni);
  try {
    view.init($('view'));
    viewReady = true;
  } catch (e) {
    say(`No 3D view in this browser (${e.message}); the settings, facts and downloads still work.`, true);
  }
  buildControls();
  $('ini-note').textContent = `Saved files write Depth with '${separator}' as the decimal separator, as the module ` +
    'reads them on a computer set to this language; on one set to another, edit it.';
  fillPresetList();
  wire();
  loadFragment();
  document.documentElement.dataset.ready = '1';
}

main();
