// The page's state. Everything that changes while the page is open is a
// field of this one object; the other modules read and write it here and
// keep no changing values of their own.
export const state = {
  lib: null,            // the library in WebAssembly (lobra.js's load())
  view: null,           // the 3D view (view.js's createView()), or null where the browser has none
  settings: [],         // the settings table
  texts: {},            // the value texts of the current shape, keyed by the settings' keys
  shape: null,          // what they generate
  builtInPresets: [],   // the examples
  pins: [],             // the pinned shapes' texts, at most kMaxPins
  pinnedShapes: [],     // and what each generates
  focusKey: 'Count',    // the setting whose variations the strip shows
  lastElapsed: 0,       // how long the last regeneration took, in ms
  uiPending: false,     // the facts and controls are due at the next frame
  history: {
    burstEnds: 0,       // when the burst of changes under way ends
    burstKey: null,     // the setting it changes
    pending: null,      // { timer, fragment }: the burst's last state, not yet in its entry
    index: 0,           // the page's history entry now shown
  },
  dropDepth: 0,         // drag enters minus leaves over the page
};

export const kMaxPins = 4;
