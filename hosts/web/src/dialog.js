// Questions asked in the page's own modal dialog instead of the browser's
// prompt and confirm: a heading, a sentence, optionally a text field, and a
// row of buttons, the last of which cancels. Escape cancels too. Focus goes
// to the field or the first button, and back where it was when the dialog
// closes.
import { $ } from './format.js';

// Resolves to { choice, text }: the value of the button pressed ('cancel'
// for Escape) and the field's text.
export function ask({ title, text, field = null, buttons }) {
  const dialog = $('dialog');
  const opener = document.activeElement;
  $('dialog-title').textContent = title;
  $('dialog-text').textContent = text;
  const fieldRow = $('dialog-field-row');
  const input = $('dialog-field');
  fieldRow.hidden = !field;
  if (field) {
    $('dialog-field-label').textContent = field.label;
    input.value = field.value ?? '';
  }
  const row = $('dialog-buttons');
  row.replaceChildren(...buttons.map((b) => Object.assign(document.createElement('button'), {
    type: 'submit', value: b.value, textContent: b.label,
  })));
  return new Promise((resolve) => {
    const done = (choice) => {
      dialog.removeEventListener('close', onClose);
      resolve({ choice, text: input.value });
      if (opener && opener.isConnected) opener.focus();
    };
    const onClose = () => done(dialog.returnValue || 'cancel');
    dialog.returnValue = '';
    dialog.addEventListener('close', onClose);
    dialog.showModal();
    if (field) input.select();
    else row.firstChild.focus();
  });
}

// Wires the form: Enter in the field presses the first button.
export function wireDialog() {
  $('dialog-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const button = e.submitter ?? $('dialog-buttons').firstChild;
    $('dialog').close(button.value);
  });
}
