// Reading the Height field: millimetres as a person types them. "40",
// "40 mm", "4,5" or "4.5" (either separator), "4 cm", "1.5 in". Anything
// else is not a height, and the note says why.

const kUnits = { '': 1, mm: 1, cm: 10, m: 1000, in: 25.4, inch: 25.4, inches: 25.4, '"': 25.4 };

// { mm: the height in millimetres or null, note: why a text is not one ('' when it is, or is empty) }
export function readHeight(text) {
  const trimmed = text.trim();
  if (trimmed === '') return { mm: null, note: '' };
  const match = /^([+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:e[+-]?\d+)?)\s*(mm|cm|m|in|inch|inches|")?$/i.exec(trimmed);
  if (!match) {
    return { mm: null, note: `'${trimmed.length > 30 ? `${trimmed.slice(0, 27)}...` : trimmed}' is not a height: ` +
      'type a number of millimetres, such as 40 or 40 mm (cm and in work too).' };
  }
  const mm = Number(match[1].replace(',', '.')) * kUnits[(match[2] ?? '').toLowerCase()];
  if (!Number.isFinite(mm)) return { mm: null, note: 'That height is too large to be a number here.' };
  if (mm <= 0) return { mm: null, note: 'A height must be more than 0 mm.' };
  return { mm, note: '' };
}

// A height for a link, a preset or a file name: millimetres, "." for the
// decimal separator, as short as it reads back.
export const heightText = (mm) => String(Number(mm.toPrecision(12)));
