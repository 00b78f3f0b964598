// Declarations of the lobra package: the values each method takes and gives.

/** A cross-section by the name of its choice; a number (0 to 3) also names one. */
export type ProfileName = 'solid' | 'ring' | 'shell' | 'wire';
/** A grid size by the name of its choice; a number (0 to 2) also names one. */
export type GridName = '33x33' | '65x17' | '129x9';
export type Precision = 'float' | 'double';
export type FormatName = 'stl' | 'obj' | 'ply' | '3mf' | 'glb' | 'png' | 'csv' | 'json';

/**
 * The settings of a shape by name; a missing (or null) one keeps the
 * module's default. A text is read as the same line of a settings file is
 * (`count: '$1F'`), with '.' as the decimal separator.
 */
export interface SettingsInput {
  type?: ProfileName | number | string | null;
  aspectRate?: GridName | number | string | null;
  count?: number | bigint | string | null;
  depth?: number | string | null;
  crystallized?: boolean | number | string | null;
}

/** The values the module reads, as generate() used them and readSettings() gives them. */
export interface Settings {
  type: number;
  aspectRate: number;
  count: number;
  depth: number;
  crystallized: boolean;
}

export type SettingName = keyof Settings;
export type Reading = 'read' | 'none' | 'not an integer' | 'not a number';

export interface SettingChoice {
  readonly value: number;
  readonly name: string;
  readonly label: string;
}

/** One row of the settings table. */
export interface Setting {
  /** The key as the settings file writes it, such as Aspect rate. */
  readonly key: string;
  /** As generate() takes it: "aspectRate". */
  readonly name: SettingName;
  readonly kind: 'integer' | 'number' | 'boolean';
  readonly default: number | boolean;
  /** The range a control should offer; any value is read. */
  readonly range: { readonly low: number; readonly high: number; readonly step: number };
  readonly help: string;
  /** "" when the value has none. */
  readonly unit: string;
  /** The names of the values 0, 1, ...; empty for none. */
  readonly choices: readonly SettingChoice[];
}

/** One row of the format table. */
export interface Format {
  readonly extension: FormatName;
  readonly label: string;
  readonly description: string;
  readonly kind: 'mesh' | 'picture' | 'grid';
  readonly precision: Precision;
  readonly unit: string;
  readonly mimeType: string;
  readonly available: boolean;
}

/** What the exact check of a mesh found; no tolerance decides any count. */
export interface MeshCheck {
  readonly finite: boolean;
  readonly openEdges: number;
  readonly crowdedEdges: number;
  readonly misorientedEdges: number;
  readonly pinchedVertices: number;
  readonly degenerateTriangles: number;
  readonly intersectingPairs: number;
  readonly coplanarPairs: number;
}

/** What a mesh holds, as a file written from it holds it. */
export interface Facts {
  readonly rows: number;
  readonly points: number;
  readonly closedProfile: boolean;
  readonly vertices: number;
  readonly triangles: number;
  /** May be Infinity or NaN for a degenerate shape. */
  readonly volume: number;
  readonly low: readonly [number, number, number];
  readonly high: readonly [number, number, number];
  readonly closed: boolean;
  readonly flat: boolean;
  readonly scale: number;
  readonly precision: Precision;
  /** A mesh that is not sound may print wrong; `warnings` say why. */
  readonly sound: boolean;
  readonly check: MeshCheck;
  /** What lobra tells its user about a mesh that is not sound, one sentence each. */
  readonly warnings: readonly string[];
}

export interface MeshOptions {
  precision?: Precision;
  /** Multiplies every coordinate (default 1). */
  scale?: number;
}

export interface Mesh<P extends Precision = 'float'> {
  /** x, y, z of each vertex, one after another. */
  vertices: P extends 'double' ? Float64Array : Float32Array;
  /** Three vertex indices a triangle, counter-clockwise seen from outside. */
  faces: Uint32Array;
}

export interface BytesOptions {
  /** Multiplies every mesh coordinate (default 1). */
  scale?: number;
  /** STL and PLY as text. */
  ascii?: boolean;
  /** The PNG's [width, height], 16 to 8192 a side (default [800, 600]). */
  size?: readonly [number, number];
}

export interface GenerateOptions {
  /** Values that the module would not read give its default, as in a settings file. */
  lenient?: boolean;
}

export interface Shape {
  /** The values the generator was given. */
  readonly settings: Readonly<Settings>;
  /** How each value was read. */
  readonly readings: Readonly<Record<SettingName, Reading>>;
  /** The facts of the unscaled float mesh (the double one where floats cannot hold the shape). */
  readonly facts: Facts;
  readonly deleted: boolean;
  factsOf(options?: MeshOptions): Facts;
  mesh(options?: { precision?: 'float'; scale?: number }): Mesh<'float'>;
  mesh(options: { precision: 'double'; scale?: number }): Mesh<'double'>;
  mesh(options?: MeshOptions): Mesh<Precision>;
  /** The file's bytes, byte for byte what lobra writes. */
  toBytes(format: FormatName | Uppercase<FormatName>, options?: BytesOptions): Uint8Array;
  /** Gives the shape's memory back at once (else when it is collected). */
  delete(): void;
  /** delete(), for `using` (a runtime without Symbol.dispose has none). */
  [Symbol.dispose](): void;
}

export interface Lobra {
  /** The module's name string, "Lobra,5". */
  readonly module: string;
  readonly settings: readonly Setting[];
  readonly formats: readonly Format[];
  /** The size of the WebAssembly module's memory, which grows and is never given back. */
  readonly memoryBytes: number;
  generate(settings?: SettingsInput | null, options?: GenerateOptions): Shape;
  /** The values the module reads from a settings file's text or bytes. */
  readSettings(text: string | Uint8Array | ArrayBuffer): Settings;
}

// Symbol.dispose as the ES2022 libraries have it not (as TypeScript's
// esnext.disposable and Node's declarations have it), so that these
// declarations need no library of a project's choice.
declare global {
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}

/** Starts the library; each call starts one of its own. */
export default function createLobra(): Promise<Lobra>;
export { createLobra };
