// Texts the page shows, and the locale's decimal separator.

// The decimal separator of the user's locale, as the module takes it from
// the user's locale on Windows. Typed values and saved INI files use it;
// links always use '.', so that a link means one shape everywhere.
export const separator = (() => {
  try {
    const part = new Intl.NumberFormat(undefined).formatToParts(1.5).find((p) => p.type === 'decimal');
    return part && part.value.length === 1 ? part.value : '.';
  } catch {
    return '.';
  }
})();

// A "number" setting's value written with a point or with the locale's
// separator, in the form the module reads in this locale, as lobra -p and
// --vary take it (the library `lib` holds the rule): a point always works,
// as it does in links and lobra's own options. Any other text is left as it
// is, for its note.
export const localNumber = (lib, text, sep = separator) => lib.numberWithSeparator(text, sep) ?? text;

// Arabic-Indic (U+0660 to U+0669) and Extended Arabic-Indic (U+06F0 to
// U+06F9) digits as the digits the module reads: the ar-EG and fa
// keyboards type them.
export const westernDigits = (text) => text.replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (d) => String(d.charCodeAt(0) & 0xf));

// A number typed in a field, as localNumber takes it, in the digits of
// the language's keyboard too. A text that is no number is left as typed,
// digits and all, for its note.
export const typedNumber = (lib, text) => lib.numberWithSeparator(westernDigits(text), separator) ?? text;

// An integer typed in the digits of the language's keyboard, in the
// digits the module reads: Count's field and a link's Count take them as
// Depth does. Any other text is left as typed, for its note.
export function typedInteger(text) {
  const western = westernDigits(text);
  return /^[+-]?\d+$/.test(western) ? western : text;
}

export const $ = (id) => document.getElementById(id);

export const idOf = (setting) => setting.name.replaceAll('_', '-');
export const defaultText = (setting) => String(setting.default);

export function shorten(text) {
  return text.length > 40 ? `${text.slice(0, 37)}...` : text;
}

export function formatNumber(v) {
  if (v === null || !Number.isFinite(v)) return 'not a finite number';
  return Number(v.toPrecision(6)).toString();
}

export function say(text, isError = false) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', isError);
}

// Items for a sentence: "STL", "STL and 3MF", "STL, 3MF and glTF".
export function andList(items) {
  return items.length <= 1 ? items.join('') : `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

// A count with its noun as a person writes it: "1 preset", "2 presets".
export const counted = (n, noun, plural = `${noun}s`) => `${n} ${n === 1 ? noun : plural}`;
