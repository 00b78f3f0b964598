// The page's modules have one direction: the store and the plain texts at
// the bottom, the actions that change the store above them, the views that
// draw from it above those, and the entry that wires them at the top. A
// module imports only modules of its own tier or below, and no import
// leads back to where it started. Needs nothing but Node.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

// Lowest first. A new module takes its place here.
const kTiers = [
  ['store and texts', ['state', 'format', 'lobra', 'dialog', 'announce', 'height', 'preset_store', 'view']],
  ['actions', ['page', 'history', 'actions']],
  ['views', ['facts', 'compare', 'variations', 'controls', 'size', 'downloads', 'presets']],
  ['entry', ['main']],
];
const tierOf = new Map(kTiers.flatMap(([, names], k) => names.map((n) => [n, k])));

// The modules of the page each with the page's modules it imports, by name.
function importsOf(folder) {
  const graph = new Map();
  for (const file of readdirSync(folder).filter((f) => f.endsWith('.js'))) {
    const text = readFileSync(join(folder, file), 'utf8');
    const names = [...text.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+'\.\/([\w-]+)\.js'/gm)].map((m) => m[1]);
    graph.set(file.replace(/\.js$/, ''), names);
  }
  return graph;
}

// The first cycle found, as the names along it back to the first; null for none.
export function cycleIn(graph) {
  const state = new Map();  // name -> 'open' while its imports are walked, 'done' after
  const path = [];
  const walk = (name) => {
    if (state.get(name) === 'done') return null;
    if (state.get(name) === 'open') return [...path.slice(path.indexOf(name)), name];
    state.set(name, 'open');
    path.push(name);
    for (const next of graph.get(name) ?? []) {
      const found = walk(next);
      if (found) return found;
    }
    path.pop();
    state.set(name, 'done');
    return null;
  };
  for (const name of graph.keys()) {
    const found = walk(name);
    if (found) return found;
  }
  return null;
}

test('the cycle finder finds a cycle, and none where there is none', () => {
  const cases = [
    [{ a: ['b'], b: ['c'], c: ['a'] }, ['a', 'b', 'c', 'a']],
    [{ a: ['a'] }, ['a', 'a']],
    [{ a: ['b', 'c'], b: ['c'], c: [] }, null],
    [{ main: ['page'], page: ['state'], state: [], view: ['page', 'state'] }, null],
  ];
  for (const [graph, cycle] of cases) assert.deepEqual(cycleIn(new Map(Object.entries(graph))), cycle);
});

test("no import cycle among the page's modules", () => {
  const graph = importsOf(src);
  assert.ok(graph.size > 10, `${graph.size} modules in ${src}`);
  assert.deepEqual(cycleIn(graph), null);
});

test('no module imports one of a tier above it, and each module has its tier', () => {
  const graph = importsOf(src);
  assert.deepEqual([...graph.keys()].filter((n) => !tierOf.has(n)), [], 'modules without a tier');
  const upward = [...graph].flatMap(([name, imports]) => imports.filter((i) => tierOf.get(i) > tierOf.get(name))
    .map((i) => `${name} (${kTiers[tierOf.get(name)][0]}) imports ${i} (${kTiers[tierOf.get(i)][0]})`));
  assert.deepEqual(upward, []);
});

// The length of a value the module reads comes from the library through
// the WebAssembly build (lobra.js's lineUnits), not from a copy here.
test("the page's code holds no copy of the library's value length", () => {
  const copies = readdirSync(src).filter((f) => f.endsWith('.js')).flatMap((file) =>
    readFileSync(join(src, file), 'utf8').split('\n').map((line, k) => ({ at: `${file}:${k + 1}`, code: line.replace(/\/\/.*$/, '') }))
      .filter(({ code }) => /\b204[78]\b/.test(code)).map(({ at }) => at));
  assert.deepEqual(copies, []);
});
