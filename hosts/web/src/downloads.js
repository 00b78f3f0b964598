// Files: the downloads, named after what they hold, the settings INI saved
// and opened (by the picker or a drop anywhere), and the link copied.
import { openTexts } from './actions.js';
import { ask } from './dialog.js';
import { checkOfDownload } from './facts.js';
import { $, say, separator } from './format.js';
import { defaultSize, heightText, kDefaultSideMm, meshScale, scaledFormat, typedHeight } from './height.js';
import { state } from './state.js';

// A settings file is a few hundred bytes; a file much larger is opened
// only when the user says so, and one larger still not at all.
const kAskAbove = 1 << 20;
const kLargest = 256 << 20;

const sizeText = (bytes) => (bytes >= 1 << 20 ? `${(bytes / (1 << 20)).toFixed(1)} MB` : `${Math.ceil(bytes / 1024)} KB`);

// `how` the file came: 'drop' or 'open' (the Open button), which the
// words ask the user to do again.
const notOpened = (file, how) => `${file.name} was not opened: a question is open. Answer it, then ${how} the file again.`;

// Opens a settings file. A file in which the module finds no value of its
// section is not a settings file: the shape stays as it is.
async function openFile(file, how, more = '') {
  if (file.size > kLargest) {
    say(`${file.name} is ${sizeText(file.size)}, far too large to be a settings file: it was not opened.`, true);
    return;
  }
  if (file.size > kAskAbove) {
    const { choice } = await ask({ title: 'Open a large file?',
      text: `${file.name} is ${sizeText(file.size)}; a settings file is usually under 1 KB. Read it anyway?`,
      buttons: [{ label: 'Read it', value: 'read' }, { label: 'Cancel', value: 'cancel', safe: true }] });
    if (choice !== 'read') {
      say(`${file.name} was not opened; the shape is unchanged.`);
      return;
    }
  }
  const { section } = state.lib.description;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    // A large file takes a while to read: a question the user opened
    // meanwhile keeps the shape behind it as the user sees it.
    if ($('dialog').open) {
      say(notOpened(file, how), true);
      return;
    }
    const { texts: read, found } = state.lib.readIni(bytes);
    if (found === 0) {
      say(`${file.name}: not a settings file (the module finds no [${section}] value in it), so the shape is unchanged.`, true);
      return;
    }
    state.what = `${file.name} opened.`;
    openTexts(read);
    say(`${file.name}: ${found} of ${state.settings.length} settings read, as the module reads them.${more}`);
  } catch (e) {
    // A folder, or a file moved or deleted since it was chosen, has no bytes
    // to read; the browser's words for that name no file.
    const why = e.name === 'NotFoundError' || e.name === 'NotReadableError'
      ? 'it is a folder, or it was moved or deleted' : e.message;
    say(`${file.name}: cannot be read (${why}); the shape is unchanged.`, true);
  }
}

// A file name that says what the file holds: "ring-count3-depth32", and
// "-40mm" for a file scaled to a height typed, "-fit40mm" for one whose
// largest side is the default (lobra --fit 40).
function baseName({ sized = false } = {}) {
  const { settings, shape } = state;
  const [type, aspect, count, depth] = settings.map((s) => shape.used[s.key]);
  const typeChoice = settings[0].choices[Number(type)];
  const aspectChoice = settings[1].choices[Number(aspect)];
  const grid = aspectChoice && Number(aspect) !== 0 ? `-${aspectChoice.name}` : '';
  const mm = sized ? typedHeight() : null;
  const size = mm !== null ? `-${heightText(mm)}mm` : sized && defaultSize() ? `-fit${kDefaultSideMm}mm` : '';
  return `${typeChoice ? typeChoice.name : `type${type}`}-count${count}-depth${depth}${grid}${size}`;
}

export function download(bytes, name, type) {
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
  const lines = state.settings.map((s) => {
    const value = state.shape.used[s.key];
    return `${s.key}=${s.kind === 'number' ? value.replace('.', separator) : value}`;
  });
  return `[${state.lib.description.section}]\r\n${lines.join('\r\n')}\r\n`;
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

const meshFormats = () => state.lib.description.formats.filter((f) => f.available && f.kind !== 'grid');

// A button for each format the library can write, before the picture size.
export function buildDownloads() {
  const downloads = $('downloads');
  for (const format of meshFormats()) {
    const button = document.createElement('button');
    Object.assign(button, { type: 'button', id: `download-${format.extension}`, textContent: format.label });
    downloads.insertBefore(button, $('png-size').previousElementSibling);
  }
}

function downloadFormat(format) {
  const [width, height] = $('png-size').value.split('x').map(Number);
  // glTF is in metres by its rule: the real size goes to the others.
  const sized = scaledFormat(format);
  const file = state.lib.exportFile(format.extension, { scale: sized ? meshScale() : 1, width, height });
  if (file.error) {
    say(`${format.label}: ${file.error}.`, true);
    return;
  }
  const name = `${baseName({ sized })}.${format.extension}`;
  download(file.bytes, name, format.mimeType);
  // As lobra warns of each file it writes whose mesh is not sound.
  if (format.kind !== 'mesh') return;
  const check = checkOfDownload(format);
  if (!check.cannot && !check.sound)
    say(`${name} saved, but its mesh is not sound: ${check.warnings.join(' ') || 'it crosses, overlaps or touches itself, or is not closed.'}`, true);
}

// Drop a settings file anywhere.
function wireDrop() {
  const hint = $('drop-hint');
  document.addEventListener('dragenter', (e) => {
    e.preventDefault();
    ++state.dropDepth;
    hint.hidden = false;
  });
  document.addEventListener('dragleave', () => {
    if (--state.dropDepth <= 0) {
      state.dropDepth = 0;
      hint.hidden = true;
    }
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    state.dropDepth = 0;
    hint.hidden = true;
    const files = e.dataTransfer ? [...e.dataTransfer.files] : [];
    if (files.length === 0) return;
    // Behind a question the page's values stay as the user sees them: a
    // preset saved with Enter holds what was on screen.
    if ($('dialog').open) {
      say(notOpened(files[0], 'drop'), true);
      return;
    }
    const entry = e.dataTransfer.items?.[0]?.webkitGetAsEntry?.();
    if (entry?.isDirectory) {
      say(`${files[0].name} is a folder: drop one settings file (INI) from it.`, true);
      return;
    }
    openFile(files[0], 'drop', files.length > 1
      ? ` Only one file is opened at a time: the other ${files.length === 2 ? 'one was' : `${files.length - 1} were`} not.`
      : '');
  });
}

export function wireFiles() {
  $('copy-link').addEventListener('click', copyLink);
  $('open').addEventListener('change', (e) => {
    if (e.target.files[0]) openFile(e.target.files[0], 'open');
    e.target.value = '';
  });
  $('save-ini').addEventListener('click', () => download(iniText(), `${baseName()}.ini`, 'text/plain'));
  for (const format of meshFormats()) $(`download-${format.extension}`).addEventListener('click', () => downloadFormat(format));
  wireDrop();
}
