// Reading the Height field and the print bed's sides: millimetres as a
// person types them. "40", "40 mm", "4,5" or "4.5" (either separator, and
// the locale's own where it is neither, as Depth takes Arabic's '\u066b';
// in Arabic-Indic digits too, as Depth takes them),
// "4 cm", "1.5 in". Anything else is not a length, and the note says why;
// so is a length that nothing prints, and one that could be read two ways.
// The scale that a height gives the downloads.
import { separator, westernDigits } from './format.js';
import { state } from './state.js';

const kUnits = { '': 1, mm: 1, cm: 10, m: 1000, in: 25.4, inch: 25.4, inches: 25.4, '"': 25.4 };
// What a printer, or anything a mesh file goes to, makes: a micrometre to
// a kilometre. Beyond it the sizes and volumes said leave the numbers a
// person reads, and the files' floats.
const kShortest = 0.001, kLongest = 1e6;

const shown = (text) => (text.length > 30 ? `${text.slice(0, 27)}...` : text);

// { mm: the length in millimetres or null, note: why a text is not one ('' when it is, or is empty) }
export function readLength(text, what = 'length') {
  const trimmed = text.trim();
  if (trimmed === '') return { mm: null, note: '' };
  const digits = westernDigits(trimmed);
  // Units in small letters, or in capitals as a label prints them ("40MM"):
  // "Mm" is not millimetres, and "M" alone would be mega.
  const match = /^([+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][+-]?\d+)?)\s*(mm|cm|m|in|inch|inches|"|MM|CM|IN|INCH|INCHES)?$/
    .exec(separator === '.' || separator === ',' ? digits : digits.replace(separator, '.'));
  if (!match) {
    return { mm: null, note: `'${shown(trimmed)}' is not a ${what}: ` +
      'type a number of millimetres, such as 40 or 40 mm (cm and in work too, in small letters or in capitals).' };
  }
  // "1,000" in English is a thousand to some and one to others; so is
  // "1.000" in German.
  const other = separator === ',' ? '.' : ',';
  const number = match[1];
  if (new RegExp(`^[+-]?\\d+\\${other}\\d{3}$`).test(number)) {
    return { mm: null, note: `'${shown(trimmed)}' could be read two ways: write ${number.replace(other, '')}, ` +
      `or ${number.replace(other, separator)} with '${separator}' before the decimals.` };
  }
  const mm = Number(number.replace(',', '.')) * kUnits[(match[2] ?? '').toLowerCase()];
  if (!Number.isFinite(mm)) return { mm: null, note: `That ${what} is too large to be a number here.` };
  if (mm <= 0) return { mm: null, note: `A ${what} must be more than 0 mm.` };
  if (!printable(mm)) {
    return { mm: null, note: `${Number(mm.toPrecision(6))} mm is beyond anything a printer makes: give a ${what} ` +
      'from 0.001 mm to 1000000 mm (1 km).' };
  }
  return { mm, note: '' };
}

// The Height field's "1:1": the downloads at the module's own size, which
// is about 2 mm tall.
export const kModuleSize = '1:1';

// { mm, note, moduleSize: whether the text asks for the module's own size }
export function readHeight(text) {
  if (westernDigits(text).trim() === kModuleSize) return { mm: null, note: '', moduleSize: true };
  const { mm, note } = readLength(text, 'height');
  // A text that is no length may have meant the module's own size.
  const other = note.includes(' is not a height: ') ? note.replace(/\.$/, `, or ${kModuleSize} for the module's own size.`) : note;
  return { mm, note: other, moduleSize: false };
}

// The largest side a mesh download has when the field gives none, so that
// it fits a cube of that side: a first file at the module's own size is
// 2 mm tall in a slicer, too small to print, and a height would make the
// flat wire a metre wide. The library's scale for a largest side makes it,
// as lobra --fit does. Links, presets and settings files keep none of it,
// and lobra's own default stays the module's size.
export const kDefaultSideMm = 40;

// Whether a number of millimetres is a length that readLength takes.
export const printable = (mm) => typeof mm === 'number' && mm >= kShortest && mm <= kLongest;

// A height for a link, a preset or a file name: millimetres, "." for the
// decimal separator, as short as it reads back.
export const heightText = (mm) => String(Number(mm.toPrecision(12)));

// The height as links and presets hold it: '' for none, "1:1" for the
// module's own size.
export const heightForLink = () => (state.moduleSize ? kModuleSize
  : state.heightMm === null ? '' : heightText(state.heightMm));

// The height typed, in millimetres; null when the field gives none or
// asks for the module's size.
export const typedHeight = () => (state.moduleSize ? null : state.heightMm);

// Whether the downloads have the default size, the field giving none.
export const defaultSize = () => !state.moduleSize && state.heightMm === null;

// The scale of a shape's mesh downloads: what makes it the height typed,
// or its largest side the default one (the scale the library gave with the
// shape); the module's own size for 1:1 and for a shape with no size.
export function scaleOf(shape) {
  const mm = typedHeight();
  if (mm !== null) return shape.height > 0 ? mm / shape.height : 1;
  return defaultSize() && shape.fitScale > 0 ? shape.fitScale : 1;
}

export const meshScale = () => scaleOf(state.shape);

// Whether the downloads of a format are scaled to the height: the meshes,
// but glTF, which is in metres by its rule.
export const scaledFormat = (format) => format.kind === 'mesh' && format.extension !== 'glb';
