// The real size the downloads are scaled to (the Height field), and the
// print bed they are measured against.
import { setHeight } from './actions.js';
import { announce } from './announce.js';
import { showFacts } from './facts.js';
import { $ } from './format.js';
import { printable, readLength } from './height.js';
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
const kBedSides = ['bed-width', 'bed-depth', 'bed-height'];

// The Height field and its note show the store's height text.
export function showHeight() {
  $('height-note').textContent = state.heightNote;
  if ($('height-mm').value !== state.heightText) $('height-mm').value = state.heightText;
}

export function wireRealSize() {
  $('height-mm').addEventListener('input', (e) => setHeight(e.target.value));
}

// A bed kept by the browser, if it is one.
function readBed() {
  try {
    const saved = JSON.parse(localStorage.getItem(kBedStore) ?? 'null');
    if (Array.isArray(saved) && saved.length === 3 && saved.every(printable))
      return saved;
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
  if (bed) kBedSides.forEach((id, k) => { $(id).value = String(bed[k]); });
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

// The custom bed's sides, each a length a printer has; or a note saying
// which is not.
function readCustomBed() {
  const read = kBedSides.map((id) => readLength($(id).value, 'side'));
  const wrong = read.find((r) => r.mm === null);
  $('bed-note').textContent = wrong
    ? `Give the bed's width, depth and height in millimetres.${wrong.note ? ` ${wrong.note}` : ''}` : '';
  if (!wrong) setBed(read.map((r) => r.mm));
  else {
    state.bed = null;
    showFacts(state.lastElapsed);
  }
}

// What a change of the bed did, said once the typing rests.
const announceBed = () => announce(() => ['bed-note', 'bed-verdict'].map((id) => $(id).textContent)
  .filter((t) => t).join(' '));

export function wireBed() {
  $('bed').addEventListener('input', (e) => {
    const id = e.target.value;
    $('bed-custom').hidden = id !== 'custom';
    if (id === 'custom') readCustomBed();
    else setBed(id === '' ? null : kBeds.find((b) => b.id === id).size);
    announceBed();
  });
  for (const id of kBedSides) {
    $(id).addEventListener('input', () => {
      readCustomBed();
      announceBed();
    });
  }
}
