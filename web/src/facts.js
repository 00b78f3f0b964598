// The facts of what a download holds, the real size the downloads are
// scaled to and print at, and the print bed they are measured against.
import { announce } from './announce.js';
import { showCompare } from './compare.js';
import { commit } from './history.js';
import { $, formatNumber } from './format.js';
import { heightText, readHeight } from './height.js';
import { state } from './state.js';

// Print beds, width × depth × height in millimetres.
export const kBeds = [
  { id: '180', label: '180 × 180 × 180 mm (Bambu Lab A1 mini, Prusa MINI)', size: [180, 180, 180] },
  { id: '220', label: '220 × 220 × 250 mm (Creality Ender-3)', size: [220, 220, 250] },
  { id: '250', label: '250 × 210 × 220 mm (Prusa MK4)', size: [250, 210, 220] },
  { id: '256', label: '256 × 256 × 256 mm (Bambu Lab X1, P1, A1)', size: [256, 256, 256] },
  { id: '300', label: '300 × 300 × 400 mm (Creality Ender-5 Plus)', size: [300, 300, 400] },
];
const kBedStore = 'lobra-print-bed';

// The scale of a shape's mesh downloads: what makes it the height asked for.
export function scaleOf(shape) {
  const mm = state.heightMm;
  return mm !== null && shape.height > 0 ? mm / shape.height : 1;
}

export const meshScale = () => scaleOf(state.shape);

// The size a download prints at, in millimetres (a slicer reads the
// files' units as millimetres): [x, y, z], or null when it has no finite size.
function printedSize(shape, scale) {
  const f = shape.facts;
  const size = [0, 1, 2].map((k) => (f.high[k] - f.low[k]) * scale);
  return size.every(Number.isFinite) ? size : null;
}

const mmText = (size) => `${size.map((v) => v.toFixed(1)).join(' × ')} mm`;

// "prints 1.8 × 1.9 × 2.0 mm: set a height to make it larger".
function printsText(size) {
  if (!size) return 'has no size a printer can use';
  const small = state.heightMm === null && Math.max(...size) < 10;
  return `prints ${mmText(size)}${small ? ': set a height to make it larger' : ''}`;
}

// Whether the shape fits the bed, turned a quarter if that helps.
function bedVerdict(size) {
  const bed = state.bed;
  if (!bed || !size) return '';
  const [w, d, h] = bed;
  const name = `the ${w} × ${d} × ${h} mm bed`;
  const flatFits = (size[0] <= w && size[1] <= d) || (size[0] <= d && size[1] <= w);
  if (flatFits && size[2] <= h) return `Fits ${name}.`;
  if (size[2] > h) return `Does not fit ${name}: it is ${size[2].toFixed(1)} mm tall, the printer takes ${h} mm.`;
  return `Does not fit ${name}: it is ${size[0].toFixed(1)} × ${size[1].toFixed(1)} mm across.`;
}

// The warnings about the shape, each a sentence, for the facts and for
// what is announced. (A check for a mesh that crosses itself adds its
// sentence here.)
function warningsOf(shape) {
  const f = shape.facts;
  const warnings = [];
  if (f.flat) warnings.push('The shape is flat: its bounding box has no volume, so it has no inside to print.');
  else if (!f.closed) warnings.push('The mesh is not a closed surface: with these settings the shape folds over itself, and slicers may reject it.');
  return warnings;
}

// The facts describe what a download holds: STL, 3MF and glTF when floats
// can hold the shape, else OBJ and PLY; in millimetres.
export function showFacts(elapsed) {
  const { shape, settings, view } = state;
  const f = shape.facts;
  const scale = meshScale();
  const size = printedSize(shape, scale);
  $('fact-settings').textContent = settings.map((s) => `${s.key}=${shape.used[s.key]}`).join(' ');
  $('fact-grid').textContent = `${f.rows} rows × ${f.points} points`;
  $('fact-vertices').textContent = String(f.vertices);
  $('fact-triangles').textContent = String(f.triangles);
  $('fact-volume').textContent = f.volume === null ? 'not a finite number' : `${formatNumber(f.volume * scale ** 3)} mm³`;
  $('fact-box').textContent = `${[0, 1, 2].map((k) => formatNumber((f.high[k] - f.low[k]) * scale)).join(' × ')} mm`;
  $('fact-closed').textContent = f.closed ? 'yes' : 'no';
  $('fact-time').textContent = `${elapsed.toFixed(2)} ms`;
  const prints = printsText(size);
  $('print-size').textContent = `The download ${prints}.`;
  $('bed-verdict').textContent = bedVerdict(size);
  $('bed-verdict').className = $('bed-verdict').textContent.startsWith('Does not') ? 'note' : '';
  if (view) {
    view.setRealSize(scale);
    view.setBed(state.bed ? [state.bed[0] / scale, state.bed[1] / scale] : null);
    $('grid-note').textContent = `Ground squares: ${formatNumber(view.gridSpacing())} mm a side.`;
  }
  const notes = [];
  if (shape.floatsCannot) notes.push(`STL, 3MF and glTF cannot hold this shape: ${shape.floatsCannot}. The facts are those of the OBJ and PLY files; the view cannot draw it.`);
  if (shape.doublesCannot) notes.push(`No mesh file can hold this shape: ${shape.doublesCannot}.`);
  $('fact-notes').textContent = notes.join(' ');
  $('fact-warnings').textContent = warningsOf(shape).join(' ');
}

// Says the result of the last change, after whatever `state.what` holds
// about the change itself.
export function announceResult() {
  const { shape } = state;
  const scale = meshScale();
  const f = shape.facts;
  const volume = f.volume === null ? '' : `, volume ${formatNumber(f.volume * scale ** 3)} mm³`;
  const text = [state.what, `It ${printsText(printedSize(shape, scale))}${volume}.`, bedVerdict(printedSize(shape, scale)),
    ...warningsOf(shape)].filter((t) => t).join(' ');
  state.what = '';
  announce(text);
}

// The Height field's text: its note, and the height used.
export function setHeightText(text) {
  const { mm, note } = readHeight(text);
  state.heightText = text;
  state.heightMm = mm;
  $('height-note').textContent = note ? `${note} The downloads keep the module's size.` : '';
  if ($('height-mm').value !== text) $('height-mm').value = text;
}

// The height as links, presets and file names hold it: '' for none.
export const heightForLink = () => (state.heightMm === null ? '' : heightText(state.heightMm));

function readBed() {
  try {
    const saved = JSON.parse(localStorage.getItem(kBedStore) ?? 'null');
    if (Array.isArray(saved) && saved.length === 3 && saved.every((v) => Number.isFinite(v) && v > 0)) return saved;
  } catch {
    // None kept, or storage off.
  }
  return null;
}

function showBedChoice() {
  const bed = state.bed;
  const listed = bed && kBeds.find((b) => b.size.every((v, k) => v === bed[k]));
  $('bed').value = !bed ? '' : listed ? listed.id : 'custom';
  $('bed-custom').hidden = $('bed').value !== 'custom';
  if (bed) ['bed-width', 'bed-depth', 'bed-height'].forEach((id, k) => { $(id).value = String(bed[k]); });
}

function setBed(bed) {
  state.bed = bed;
  try {
    if (bed) localStorage.setItem(kBedStore, JSON.stringify(bed));
    else localStorage.removeItem(kBedStore);
  } catch {
    // Kept for this visit only.
  }
  showFacts(state.lastElapsed);
}

export function buildBeds() {
  const select = $('bed');
  for (const b of kBeds) select.add(new Option(b.label, b.id), select.options[select.options.length - 1]);
  state.bed = readBed();
  showBedChoice();
}

export function wireBed() {
  $('bed').addEventListener('input', (e) => {
    const id = e.target.value;
    $('bed-custom').hidden = id !== 'custom';
    if (id === 'custom') {
      readCustomBed();
      return;
    }
    setBed(id === '' ? null : kBeds.find((b) => b.id === id).size);
  });
  for (const id of ['bed-width', 'bed-depth', 'bed-height']) $(id).addEventListener('input', readCustomBed);
}

function readCustomBed() {
  const sides = ['bed-width', 'bed-depth', 'bed-height'].map((id) => readHeight($(id).value).mm);
  const ok = sides.every((v) => v !== null);
  $('bed-note').textContent = ok ? '' : 'Give the bed\'s width, depth and height in millimetres.';
  if (ok) setBed(sides);
  else {
    state.bed = null;
    showFacts(state.lastElapsed);
  }
}

// Typing a height: the facts and the table follow, and the link keeps it;
// the shape and the camera stay as they are.
export function wireRealSize() {
  $('height-mm').addEventListener('input', (e) => {
    setHeightText(e.target.value);
    showFacts(state.lastElapsed);
    showCompare();
    commit({ key: 'height' });
    announceResult();
  });
}
