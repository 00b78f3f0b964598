// The page's store. Everything that changes while the page is open is a
// field of this one object; the other modules read it here and keep no
// changing values of their own. The actions (page.js, history.js,
// actions.js) change it and tell what changed; the views listen, and draw
// from it. A module imports only modules below it: the store and the
// texts at the bottom, then the actions, then the views, then the entry
// (main.js), which wires the views to what they listen to. The 3D view is one of its fields,
// an object that holds its scene, camera and GPU objects and how it shows
// the shapes; what it draws of the rest (the real size, the bed) it reads
// from here.
export const state = {
  lib: null,            // the library in WebAssembly (lobra.js's load())
  view: null,           // the 3D view (view.js's createView()), or null where the browser has none
  ready: false,         // the page has shown its first shape
  settings: [],         // the settings table
  texts: {},            // the value texts of the current shape, keyed by the settings' keys
  cut: {},              // per key, the length of a text that was cut to what a settings line holds
  quiet: {},            // per key, whether its text is empty because what set the texts left it out
  shape: null,          // what they generate
  heightText: '',       // the Height field's text
  heightMm: null,       // the height it gives, in millimetres, or null
  moduleSize: false,    // whether it asks for the module's own size ("1:1")
  heightNote: '',       // why the text gives none, when it does not
  bed: null,            // the print bed [width, depth, height] in millimetres, or null
  builtInPresets: [],   // the examples
  saved: null,          // the user's presets (preset_store.js's readStore())
  presetSaid: null,     // { text, names }: the message line's words about these presets of the user's
  pins: [],             // the pinned shapes' texts, at most kMaxPins
  pinnedShapes: [],     // and what each generates
  focusKey: 'Count',    // the setting whose variations the strip shows
  lastElapsed: 0,       // how long the last regeneration took, in ms
  uiPending: false,     // the facts and controls are due at the next frame
  what: '',             // what the change under way did, for the announcement of its result
  noted: null,          // the setting (or 'height') it changed, whose note the announcement says
  announcing: 0,        // the timer of the announcement to come
  announced: '',        // the texts and height of the shape last announced
  checkTimer: 0,        // the timer of the exact check of the shape to come
  stripTimer: 0,        // the timer of the strip of variations to come, once a burst rests
  marking: 0,           // the timer of the next mark on a picture of the variations
  history: {
    burstEnds: 0,       // when the burst of changes under way ends
    burstKey: null,     // the setting it changes
    pending: null,      // { timer, fragment }: the burst's last state, not yet in its entry
    index: 0,           // the page's history entry now shown: 0 is the one it opened on
    target: 0,          // the entry that the steps of Undo and Redo under way lead to
    steps: 0,           // how many of those steps have not landed yet
    newest: 0,          // the newest entry of the page's own
    loaded: '',         // the fragment last shown
  },
  dropDepth: 0,         // drag enters minus leaves over the page
};

export const kMaxPins = 4;

// What changed, and who listens to it, in the order they were wired:
//   'shape': a regeneration, { burst }: a slider's drag or typing under way;
//   'size': the height the downloads are scaled to;
//   'height': the Height field's text, set by a link, a preset or the user;
//   'pins-checked': the exact checks of the pinned shapes are in.
const listeners = new Map();

export function listen(topic, listener) {
  if (!listeners.has(topic)) listeners.set(topic, []);
  listeners.get(topic).push(listener);
}

export function tell(topic, detail = {}) {
  for (const listener of listeners.get(topic) ?? []) listener(detail);
}
