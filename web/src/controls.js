// The settings' controls, made from the settings table: a choice when a
// setting names its values, a slider and a field for a number, a checkbox
// for a boolean; its help, a reset and a note under each.
import { $, defaultText, idOf, separator, shorten } from './format.js';
import { setText } from './page.js';
import { state } from './state.js';
import { showVariations } from './variations.js';

function settingRow(setting) {
  const id = idOf(setting);
  const row = document.createElement('div');
  row.className = 'row';
  row.dataset.key = setting.key;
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
    Object.assign(control, { type: 'text', spellcheck: false, placeholder: `default ${setting.default}` });
    control.inputMode = setting.kind === 'integer' ? 'numeric' : 'decimal';
  }
  control.id = id;
  control.setAttribute('aria-label', setting.key);
  const reset = document.createElement('button');
  Object.assign(reset, { type: 'button', className: 'reset', textContent: 'Reset' });
  reset.setAttribute('aria-label', `Reset ${setting.key}`);
  reset.addEventListener('click', () => setText(setting.key, defaultText(setting), { discrete: true }));
  const help = document.createElement('small');
  help.id = `${id}-help`;
  help.className = 'help';
  const range = setting.kind === 'boolean' ? '' : ` Controls offer ${setting.low} to ${setting.high}; any value is read.`;
  help.textContent = `${setting.description}. Default ${setting.default}${setting.unit ? ` ${setting.unit}` : ''}.${range}`;
  const note = document.createElement('output');
  note.id = `${id}-note`;
  note.className = 'note';
  note.htmlFor = id;
  control.setAttribute('aria-describedby', `${help.id} ${note.id}`);
  row.append(control, reset, help, note);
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
      if (document.activeElement !== control) control.value = state.texts[setting.key] ?? '';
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
      // A typed value is read as a line of the file would be: blanks and
      // one pair of quotes around it taken off.
      control.addEventListener('input', (e) => setText(setting.key, state.lib.asRead(e.target.value)));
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
