// The facts of what a download holds, the exact check of every mesh the
// downloads hold, and what is announced of a change's result.
import { announce } from './announce.js';
import { $, andList, formatNumber, idOf, separator } from './format.js';
import { defaultSize, kDefaultSideMm, kModuleSize, meshScale, scaledFormat, scaleOf, typedHeight } from './height.js';
import { state, tell } from './state.js';

// The size a download prints at, in millimetres (a slicer reads the
// files' units as millimetres): [x, y, z], or null when it has no finite size.
function printedSize(shape, scale) {
  const f = shape.facts;
  const size = [0, 1, 2].map((k) => (f.high[k] - f.low[k]) * scale);
  return size.every(Number.isFinite) ? size : null;
}

// A length in millimetres as a person reads it: "1.8"; one far from a
// printer's sizes in its figures, "1.76e-7", "3.2e+34".
const lengthText = (v) => (Math.abs(v) >= 1e5 || (v !== 0 && Math.abs(v) < 0.05) ? formatNumber(v) : v.toFixed(1));

// How many times as wide as tall a shape is said to be flat.
const kWide = 10;

// "prints 1.8 × 1.9 × 2.0 mm: set a height to make it larger".
function printsText(size) {
  if (!size) return 'has no size a printer can use';
  const small = state.moduleSize && Math.max(...size) < 10;
  // A height typed, or kept from a tall shape, makes a flat one (the wire)
  // a metre wide: said, as no other number on the page shows it. The
  // default size fits the largest side, so it never does.
  const across = Math.max(size[0], size[1]);
  const wide = typedHeight() !== null && across > kWide * size[2]
    ? `: the shape is flat, ${Math.round(across / size[2])} times as wide as it is tall, so its height makes it this wide` : '';
  return `prints ${size.map(lengthText).join(' × ')} mm${small ? ': set a height to make it larger' : wide}`;
}

// What the downloads beside it are scaled to, said where they are.
function downloadHeightText() {
  const mm = typedHeight();
  if (mm !== null) return `STL, OBJ, PLY and 3MF are ${formatNumber(mm)} mm tall, the Height given; glTF in metres.`;
  if (!defaultSize()) return `STL, OBJ, PLY and 3MF at the module's own size (Height ${kModuleSize}); glTF in metres.`;
  return `STL, OBJ, PLY and 3MF fit a ${kDefaultSideMm} mm cube, their largest side ${kDefaultSideMm} mm: ` +
    `the page's default while Height is empty (a height typed sets the height, ${kModuleSize} keeps the module's ` +
    'own size); glTF in metres. The settings file and the link keep the settings alone.';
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

// The mesh downloads, grouped by the mesh they hold: its precision and its
// scale (glTF is in metres by its rule, never scaled). [{ precision, scale,
// labels: ['STL', '3MF'] }].
function meshGroups(shape) {
  const scale = scaleOf(shape);
  const groups = new Map();
  for (const format of state.lib.description.formats.filter((f) => f.available && f.kind === 'mesh')) {
    const at = scaledFormat(format) ? scale : 1;
    const key = `${format.precision} ${at}`;
    if (!groups.has(key)) groups.set(key, { key, precision: format.precision, scale: at, labels: [] });
    groups.get(key).labels.push(format.label);
  }
  return [...groups.values()];
}

// The check of every mesh the downloads hold: { groups: [{ labels, result }] },
// result as lobra.js's check() gives it.
const fitting = (check) => check.groups.filter((g) => !g.result.cannot);

export function soundText(shape) {
  if (shape.check === undefined) return 'checking…';
  const groups = fitting(shape.check);
  if (groups.length === 0) return 'no mesh';
  const faulty = groups.filter((g) => !g.result.sound);
  if (faulty.length === 0) return 'yes';
  const why = 'it crosses, overlaps or touches itself, or is not closed';
  if (faulty.length === groups.length) return `no: ${why}`;
  const labels = (list) => andList(list.flatMap((g) => g.labels));
  return `no for ${labels(faulty)}: ${why}; yes for ${labels(groups.filter((g) => g.result.sound))}`;
}

// The warnings about the shape, each a sentence, for the facts and for
// what is announced: the library's words once its exact check of the meshes
// is in (checkShape), which say why a mesh is not sound and from which
// Depth on; named by the downloads they are about when the meshes differ.
function warningsOf(shape) {
  const f = shape.facts;
  if (f.flat) return ['The shape is flat: its bounding box has no volume, so it has no inside to print.'];
  if (!shape.check) return f.closed ? [] : ['The mesh is not a closed surface, and slicers may reject it.'];
  const said = shape.check.groups.map((g) => ({ g, words: g.result.cannot
    ? [`${andList(g.labels)} cannot hold the shape at this size: ${g.result.cannot}.`]
    : g.result.warnings }));
  const faulty = said.filter((s) => s.words.length > 0);
  const same = faulty.length === said.length && faulty.every((s) => s.words.join(' ') === faulty[0].words.join(' '));
  if (same || faulty.length === 0) return faulty.length ? faulty[0].words : [];
  return faulty.map(({ g, words }) => (g.result.cannot ? words[0]
    : `${andList(g.labels)}: ${words.join(' ')}`));
}

// While a burst of changes goes on, the check waits for it to rest.
const kBurstRest = 150;

// The exact check of the meshes, which costs more than the rest of a
// regeneration: made once the shape is drawn, one mesh at a time, unless a
// newer shape comes first; each mesh is checked once per scale. Its
// warnings join the facts and what is announced.
export function checkShape({ burst = false } = {}) {
  clearTimeout(state.checkTimer);
  const { shape, texts } = state;
  shape.checks ??= new Map();
  const groups = meshGroups(shape);
  let spent = 0;
  const step = (n, wait) => {
    state.checkTimer = setTimeout(() => {
      if (state.shape !== shape) return;
      const group = groups[n];
      const start = performance.now();
      if (!shape.checks.has(group.key))
        shape.checks.set(group.key, state.lib.check(texts, separator, group.precision, group.scale));
      // How long the checks of this shape took together, for the benchmark.
      spent += performance.now() - start;
      if (n + 1 < groups.length) {
        step(n + 1, 0);
        return;
      }
      document.documentElement.dataset.checkMs = String(spent);
      shape.check = { groups: groups.map((g) => ({ labels: g.labels, result: shape.checks.get(g.key) })) };
      $('fact-sound').textContent = soundText(shape);
      $('fact-warnings').textContent = warningsOf(shape).join(' ');
      checkPins(shape, 0, 0);
    }, wait);
  };
  shape.check = undefined;
  step(0, burst ? kBurstRest : 0);
}

// The checks of pinned shapes, by their texts and mesh: a pinned shape is
// generated again with every change of the current one, and its meshes are
// checked once. The few last are kept.
const pinChecks = new Map();
const kPinChecksKept = 64;

// Then the pinned shapes are checked, one mesh at a time, while `current`
// is the current shape; the compare table's Sound row follows.
function checkPins(current, k, n) {
  const pinned = state.pinnedShapes[k];
  if (!pinned || state.shape !== current) return;
  const groups = meshGroups(pinned);
  state.checkTimer = setTimeout(() => {
    if (state.shape !== current || state.pinnedShapes[k] !== pinned) return;
    const group = groups[n];
    const key = `${JSON.stringify(state.pins[k])} ${group.key}`;
    if (!pinChecks.has(key)) {
      if (pinChecks.size >= kPinChecksKept) pinChecks.delete(pinChecks.keys().next().value);
      pinChecks.set(key, state.lib.check(state.pins[k], separator, group.precision, group.scale));
    }
    if (n + 1 < groups.length) {
      checkPins(current, k, n + 1);
      return;
    }
    pinned.check = { groups: groups.map((g) => ({ labels: g.labels,
      result: pinChecks.get(`${JSON.stringify(state.pins[k])} ${g.key}`) })) };
    tell('pins-checked');
    checkPins(current, k + 1, 0);
  }, 0);
}

// The check of the mesh that a download of `format` holds, for the current
// shape: the one checkShape made, or made now.
export function checkOfDownload(format) {
  const { shape, texts } = state;
  const group = meshGroups(shape).find((g) => g.labels.includes(format.label));
  shape.checks ??= new Map();
  if (!shape.checks.has(group.key))
    shape.checks.set(group.key, state.lib.check(texts, separator, group.precision, group.scale));
  return shape.checks.get(group.key);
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
  $('fact-volume').textContent = volumeText(shape, scale);
  $('fact-box').textContent = `${[0, 1, 2].map((k) => formatNumber((f.high[k] - f.low[k]) * scale)).join(' × ')} mm`;
  $('fact-closed').textContent = f.closed ? 'yes' : 'no';
  $('fact-sound').textContent = soundText(shape);
  $('fact-time').textContent = `${elapsed.toFixed(2)} ms`;
  $('print-size').textContent = `The download ${printsText(size)}.`;
  $('download-height').textContent = downloadHeightText();
  $('bed-verdict').textContent = bedVerdict(size);
  $('bed-verdict').className = $('bed-verdict').textContent.startsWith('Does not') ? 'note' : '';
  if (view) {
    view.followSize();
    $('grid-note').textContent = `Ground squares: ${formatNumber(view.gridSpacing())} mm a side.`;
  }
  const notes = [];
  // What the floats cannot hold at the module's size: glTF's, which keeps
  // it, and STL's and 3MF's unless they are scaled; scaled, they are
  // checked at their size, and the warnings say whether they hold it there.
  if (shape.floatsCannot) {
    notes.push(`${scale === 1 ? 'STL, 3MF and glTF' : 'glTF'} cannot hold this shape: ${shape.floatsCannot}. ` +
      'The facts are those of the OBJ and PLY files; the view cannot draw it.');
  }
  if (shape.doublesCannot) notes.push(`No mesh file can hold this shape: ${shape.doublesCannot}.`);
  $('fact-notes').textContent = notes.join(' ');
  $('fact-warnings').textContent = warningsOf(shape).join(' ');
}

// A volume in cubic millimetres, or why there is none.
export function volumeText(shape, scale) {
  const v = shape.facts.volume;
  if (v === null) return 'not a finite number';
  const mm3 = v * scale ** 3;
  return Number.isFinite(mm3) ? `${formatNumber(mm3)} mm³` : 'more than 1.8e+308 mm³, beyond the doubles';
}

// What is said of the warnings: the first one's first clause, which names
// the fault and where it starts; the facts hold the rest, for each download.
function warningSaid(shape) {
  const first = shape.check?.groups.map((g) => (g.result.cannot ? [] : g.result.warnings)).find((w) => w.length > 0)?.[0] ??
    warningsOf(shape)[0];
  if (!first) return '';
  const colon = first.indexOf(': ');
  return colon < 0 ? first : `${first.slice(0, colon)}.`;
}

// Says the result of the last change, after whatever `state.what` holds
// about the change itself and the note of the setting it changed
// (state.noted: a setting's key, or 'height'). Put together when it is
// said, so that the exact check's warnings, which come in a moment later,
// join it.
// A change that makes no new shape (Pin, a choice of the list's own value)
// and says nothing of itself is not announced: the shape was said.
export function announceResult() {
  const what = state.what;
  const noted = state.noted;
  state.what = '';
  state.noted = null;
  const shown = JSON.stringify([state.texts, state.heightMm, state.moduleSize]);
  if (!what && !noted && shown === state.announced) return;
  state.announced = shown;
  announce(() => {
    const { shape } = state;
    const scale = meshScale();
    const size = printedSize(shape, scale);
    const volume = shape.facts.volume === null ? '' : `, volume ${volumeText(shape, scale)}`;
    const setting = state.settings.find((s) => s.key === noted);
    const note = (noted === 'height' ? $('height-note') : setting ? $(`${idOf(setting)}-note`) : null)?.textContent ?? '';
    return [what, note, `It ${printsText(size)}${volume}.`, bedVerdict(size), warningSaid(shape)]
      .filter((t) => t).join(' ');
  });
}
