// The settings' controls, made from the settings table: a choice when a
// setting names its values, a slider and a field for a number, a checkbox
// for a boolean; a reset and a note under each, and its help a click away
// in a disclosure, so that the names, sliders and values show at a glance.
import { setText } from './actions.js';
import { $, defaultText, idOf, separator, shorten, typedInteger, typedNumber } from './format.js';
import { state } from './state.js';
import { showVariations } from './variations.js';

// A value with its unit as a person writes it: "1 lobe", "3 lobes",
// "20/127 of the radius".
export function withUnit(value, unit) {
  if (!unit) return String(value);
  if (unit.startsWith('1/')) return `${value}${unit.slice(1)}`;
  if (Number(value) === 1 && /[^s]s$/.test(unit)) return `${value} ${unit.slice(0, -1)}`;
  return `${value} ${unit}`;
}

// The default as the control shows it: a choice by name, a switch on or off.
export function defaultShown(setting) {
  const choice = setting.choices.find((c) => c.value === setting.default);
  if (choice) return choice.label;
  if (setting.kind === 'boolean') return setting.default ? 'on' : 'off';
  return withUnit(setting.default, setting.unit);
}

// "Number of lobes around the axis; .... Default: 1 lobe. The slider goes
// from 0 to 12; the field takes any value the module reads."
export function helpText(setting) {
  let range = '';
  if (setting.choices.length > 0) range = ` The list offers the values ${setting.low} to ${setting.high}.`;
  else if (setting.kind !== 'boolean') range = ` The slider goes from ${setting.low} to ${setting.high}; the field takes any value the module reads.`;
  return `${setting.description}. Default: ${defaultShown(setting)}.${range}`;
}

function settingRow(setting) {
  const id = idOf(setting);
  const row = document.createElement('div');
  row.className = 'row';
  row.dataset.key = setting.key;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = setting.unit ? `${setting.key} (${setting.unit})` : setting.key;
  row.append(label);
  let control, slider = null;
  if (setting.choices.length > 0) {
    control = document.createElement('select');
    for (const choice of setting.choices) control.add(new Option(choice.label, String(choice.value)));
  } else if (setting.kind === 'boolean') {
    control = document.createElement('input');
    control.type = 'checkbox';
  } else {
    slider = document.createElement('input');
    Object.assign(slider, { type: 'range', id: `${id}-slider`, min: setting.low, max: setting.high, step: setting.step });
    // A screen reader says the role after the name: "Count, slider".
    slider.setAttribute('aria-label', setting.key);
    control = document.createElement('input');
    Object.assign(control, { type: 'text', spellcheck: false, placeholder: `default ${setting.default}` });
    // A phone's number pad may have no minus sign (iOS's has none): a value
    // that can be negative gets the whole keyboard.
    control.inputMode = setting.low < 0 ? 'text' : setting.kind === 'integer' ? 'numeric' : 'decimal';
  }
  control.id = id;
  control.setAttribute('aria-label', setting.key);
  const reset = document.createElement('button');
  Object.assign(reset, { type: 'button', className: 'reset', textContent: 'Reset' });
  reset.setAttribute('aria-label', `Reset ${setting.key}`);
  reset.addEventListener('click', () => {
    state.what = `${setting.key} is back to its default, ${defaultShown(setting)}.`;
    setText(setting.key, defaultText(setting), { discrete: true });
  });
  const help = document.createElement('small');
  help.id = `${id}-help`;
  help.className = 'help';
  help.textContent = helpText(setting);
  // A summary is a button to a keyboard and a screen reader; its words name
  // the setting, as the page has one for each.
  const disclosure = document.createElement('details');
  disclosure.className = 'help-disclosure';
  const summary = document.createElement('summary');
  summary.append('Help', Object.assign(document.createElement('span'), { className: 'visually-hidden', textContent: ` on ${setting.key}` }));
  disclosure.append(summary, help);
  // Not a live region: what a change makes of the value is announced with
  // its result, once a burst of typing rests (announce.js).
  const note = document.createElement('p');
  note.id = `${id}-note`;
  note.className = 'note';
  control.setAttribute('aria-describedby', `${help.id} ${note.id}`);
  // In the order they show: the value and Reset, then the slider under them.
  row.append(control, reset, ...(slider ? [slider] : []), disclosure, note);
  return row;
}

export function buildControls() {
  const fields = $('settings-fields');
  for (const setting of state.settings) fields.append(settingRow(setting));
}

// Each setting's note: why the module's default is used, when it is.
export function showNotes() {
  for (const setting of state.settings) {
    const note = $(`${idOf(setting)}-note`);
    const text = state.texts[setting.key] ?? '';
    const reading = state.shape.readings[setting.key];
    const cut = state.cut[setting.key]
      ? ` The value had ${state.cut[setting.key].toLocaleString('en')} characters; it is cut to its first ${state.lib.lineUnits}, as a settings line holds no more.`
      : '';
    if (reading === 'not an integer' || reading === 'not a number') {
      const why = reading === 'not a number' ? `is not a number${separator === '.' ? '' : ` (with '.' or '${separator}' before the decimals)`}` : 'is not an integer';
      note.textContent = `The module's default ${setting.default} is used: '${shorten(text)}' ${why}.${cut}`;
    } else if (reading === 'none' && !state.quiet[setting.key]) {
      note.textContent = `No value: the module's default ${setting.default} is used.`;
    } else {
      note.textContent = cut.trim();
    }
  }
}

// A typed value is read as a line of the file would be: blanks and one
// pair of quotes around it taken off; a number with a point or this
// locale's separator, a number or an integer in its keyboard's digits too.
const kTyped = { number: (text) => typedNumber(state.lib, text), integer: typedInteger };
const readField = (setting, text) => (kTyped[setting.kind] ?? String)(state.lib.asRead(text));

// Controls show the texts: a field its text as typed, a slider or choice
// the value the module uses.
export function syncControls() {
  for (const setting of state.settings) {
    const id = idOf(setting);
    const control = $(id);
    const value = state.shape.used[setting.key];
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
      // The field being typed in keeps the user's text while it means the
      // page's (one step of Back, a file or a preset changes that).
      const text = state.texts[setting.key] ?? '';
      if (document.activeElement !== control || readField(setting, control.value).slice(0, state.lib.lineUnits) !== text)
        control.value = text;
      const slider = $(`${id}-slider`);
      const magnitude = setting.kind === 'integer' ? Math.abs(Number(value)) : Number(value);
      slider.value = String(Math.max(setting.low, Math.min(setting.high, magnitude)));
    }
  }
}

export function wireControls() {
  for (const setting of state.settings) {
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
      control.addEventListener('input', (e) => setText(setting.key, readField(setting, e.target.value)));
    }
  }
  // The strip shows the variations of the setting last focused.
  $('settings-fields').addEventListener('focusin', (e) => {
    const key = e.target.closest('.row')?.dataset.key;
    if (key && key !== state.focusKey) {
      state.focusKey = key;
      showVariations();
    }
  });
}
