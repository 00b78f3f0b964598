// The customizer: the page's state is the text of the settings' values.
// Controls write those texts, the module's own parsers read them, and the
// shape is regenerated on every input event. The controls, their labels and
// help, and the downloads are made from the library's tables.
import * as lobra from './lobra.js';
import * as view from './view.js';

const $ = (id) => document.getElementById(id);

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

let settings;  // the settings table
let texts = {};
let shape = null;
let viewReady = false;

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

// One row of controls for a setting, by its kind: a choice when it names its
// values, a slider and a field for a number, a checkbox for a boolean.
function settingRow(setting) {
  const id = idOf(setting);
  const row = document.createElement('div');
  row.className = 'row';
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
    Object.assign(control, { type: 'text', spellcheck: false });
    control.inputMode = setting.kind === 'integer' ? 'text' : 'decimal';
  }
  control.id = id;
  const help = document.createElement('small');
  help.id = `${id}-help`;
  help.className = 'help';
  help.textContent = `${setting.description}. Default ${setting.default}.`;
  const note = document.createElement('output');
  note.id = `${id}-note`;
  note.className = 'note';
  note.htmlFor = id;
  control.setAttribute('aria-describedby', `${help.id} ${note.id}`);
  row.append(control, help, note);
  return row;
}

function buildControls() {
  const fields = $('settings-fields');
  for (const setting of settings) fields.append(settingRow(setting));
  const downloads = $('downloads');
  for (const format of lobra.description.formats.filter((f) => f.available && f.kind === 'mesh')) {
    const button = document.createElement('button');
    Object.assign(button, { type: 'button', id: `download-${format.extension}`, textContent: format.label });
    downloads.insertBefore(button, $('download-png'));
  }
  view.setColour(lobra.description.colour);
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

function showFacts(elapsed) {
  const f = shape.facts;
  $('fact-settings').textContent = settings.map((s) => `${s.key}=${shape.used[s.key]}`).join(' ');
  $('fact-grid').textContent = `${f.rows} rows × ${f.points} points`;
  $('fact-vertices').textContent = String(f.vertices);
  $('fact-triangles').textContent = String(f.triangles);
  $('fact-volume').textContent = formatNumber(f.volume);
  $('fact-box').textContent = [0, 1, 2].map((k) => formatNumber(f.high[k] - f.low[k])).join(' × ');
  $('fact-closed').textContent = f.closed ? 'yes' : 'no';
  $('fact-time').textContent = `${elapsed.toFixed(2)} ms`;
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

// The URL fragment holds the texts: a link reproduces the shape.
function fragmentOf(t) {
  return '#' + settings.filter((s) => (t[s.key] ?? '') !== '')
    .map((s) => `${encodeURIComponent(s.key)}=${encodeURIComponent(t[s.key])}`).join('&');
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
      const known = settings.find((s) => s.key.toLowerCase() === key.trim().toLowerCase());
      if (known && !(known.key in result)) result[known.key] = value;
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
    texts = Object.fromEntries(settings.map((s) => [s.key, read[s.key] ?? '']));
  } else {
    texts = Object.fromEntries(settings.map((s) => [s.key, defaultText(s)]));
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

// The settings as the module reads them back: every value written in the
// form its parser takes, "Depth" with this locale's decimal separator.
function iniText() {
  const lines = settings.map((s) => {
    const value = shape.used[s.key];
    return `${s.key}=${s.kind === 'number' ? value.replace('.', separator) : value}`;
  });
  return `[${lobra.description.section}]\r\n${lines.join('\r\n')}\r\n`;
}

function wire() {
  for (const setting of settings) {
    const id = idOf(setting);
    const control = $(id);
    if (control.tagName === 'SELECT') {
      control.addEventListener('input', (e) => setText(setting.key, e.target.value, { push: true }));
    } else if (control.type === 'checkbox') {
      control.addEventListener('input', (e) => setText(setting.key, e.target.checked ? '1' : '0', { push: true }));
    } else {
      const slider = $(`${id}-slider`);
      slider.addEventListener('input', (e) => {
        control.value = e.target.value.replace('.', separator);
        setText(setting.key, control.value);
      });
      slider.addEventListener('change', () => commit(true));
      control.addEventListener('input', (e) => setText(setting.key, e.target.value));
      control.addEventListener('change', () => commit(true));
    }
  }
  $('lines').addEventListener('input', (e) => view.setLines(e.target.checked));
  $('flat').addEventListener('input', (e) => view.setFlat(e.target.checked));
  $('fit').addEventListener('click', () => view.fit());
  $('open').addEventListener('change', (e) => {
    if (e.target.files[0]) openFile(e.target.files[0]);
    e.target.value = '';
  });
  $('save-ini').addEventListener('click', () => download(iniText(), `${baseName()}.ini`, 'text/plain'));
  for (const format of lobra.description.formats.filter((f) => f.available && f.kind === 'mesh')) {
    $(`download-${format.extension}`).addEventListener('click', () => {
      const file = lobra.exportFile(format.extension);
      if (file.error) {
        say(`${format.label}: ${file.error}.`, true);
        return;
      }
      download(file.bytes, `${baseName()}.${format.extension}`, format.mimeType);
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
  settings = lobra.description.settings;
  try {
    view.init($('view'));
    viewReady = true;
  } catch (e) {
    say(`No 3D view in this browser (${e.message}); the settings, facts and downloads still work.`, true);
  }
  buildControls();
  wire();
  loadFragment();
  document.documentElement.dataset.ready = '1';
}

main();
