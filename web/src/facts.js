// The facts of what a download holds, and the real size the downloads are
// scaled to.
import { $, formatNumber, separator } from './format.js';
import { showPins } from './compare.js';
import { state } from './state.js';

// The height in millimetres that the downloads are scaled to, or null.
export function heightMm() {
  const text = $('height-mm').value.trim().replace(separator, '.');
  const v = Number(text);
  return text !== '' && Number.isFinite(v) && v > 0 ? v : null;
}

// The scale of mesh downloads: what makes the shape heightMm() tall.
export function meshScale() {
  const mm = heightMm();
  return mm !== null && state.shape.height > 0 ? mm / state.shape.height : 1;
}

// The facts describe what a download holds: STL, 3MF and glTF when floats
// can hold the shape, else OBJ and PLY; in millimetres when a height is set.
export function showFacts(elapsed) {
  const { shape, settings, view } = state;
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
  if (view) {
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

export function wireRealSize() {
  $('height-mm').addEventListener('input', () => {
    showFacts(state.lastElapsed);
    if (state.pins.length > 0) showPins();
  });
}
