// The library's WebAssembly module as emscripten makes it: its C functions
// as `_lobra_*`, its memory and emscripten's string helpers. Programs want
// the default export of 'lobra'.
export interface LobraWasmModule {
  HEAPU8: Uint8Array;
  HEAP32: Int32Array;
  HEAPU32: Uint32Array;
  HEAPF32: Float32Array;
  HEAPF64: Float64Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  UTF8ToString(pointer: number): string;
  stackSave(): number;
  stackRestore(pointer: number): void;
  [name: `_lobra_${string}`]: (...args: number[]) => number;
}

export function createLobraModule(): Promise<LobraWasmModule>;
