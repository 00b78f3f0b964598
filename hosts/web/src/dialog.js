// Questions asked in the page's own modal dialog instead of the browser's
// prompt and confirm: a heading, a sentence, optionally a text field, and a
// row of buttons, the last of which cancels. Escape cancels too. Focus goes
// to the field, or to the button that destroys nothing (one marked `safe`:
// Cancel beside Replace or Delete), so that Enter pressed without reading
// loses nothing; a plain confirmation has its first button. It goes back
// where it was when the dialog closes.
import { $ } from './format.js';

// The question on screen: called with the button's value when the user
// confirms, before anything else can run.
let answer = null;

// Resolves to { choice, text, kept }: the value of the button pressed
// ('cancel' for Escape), the field's text, and what `keep` returned at the
// moment the user pressed it. The dialog's close event comes a task later,
// after a key or a click that may already have changed the shape; `keep`
// reads the page as the user saw it when confirming.
export function ask({ title, text, field = null, buttons, keep = () => undefined }) {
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
    let kept;
    const done = (choice) => {
      if (answer !== done) return;
      answer = null;
      dialog.removeEventListener('close', onClose);
      resolve({ choice, text: input.value, kept });
      if (opener && opener.isConnected) opener.focus();
    };
    done.keep = () => { kept = keep(); };
    answer = done;
    // The close event of the question before, which comes a task after it
    // closed, finds this one open: it is not this one's.
    const onClose = () => {
      if (!dialog.open) done(dialog.returnValue || 'cancel');
    };
    dialog.returnValue = '';
    dialog.addEventListener('close', onClose);
    dialog.showModal();
    if (field) input.select();
    else (row.children[Math.max(0, buttons.findIndex((b) => b.safe))]).focus();
  });
}

// Wires the form: Enter in the field presses the first button.
export function wireDialog() {
  $('dialog-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const button = e.submitter ?? $('dialog-buttons').firstChild;
    const done = answer;
    done?.keep();
    $('dialog').close(button.value);
    done?.(button.value);
  });
}
