// The library's WebAssembly module as emscripten makes it, with the C
// functions of its bindings (_lobra_update, _lobra_export, ...): what the
// customizer page is built on. Programs want the default export of 'lobra'.
export { default as createLobraModule } from './lobra_wasm.js';
