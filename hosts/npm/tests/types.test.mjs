// The package's declarations under TypeScript's strictest checks, as a
// user's project meets them: a right use passes, and misspelt keys, values
// of the wrong type and a mesh's array of the wrong kind are refused.
// Needs LOBRA_NPM_TARBALL.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';
import { scratchProject } from './scratch.mjs';

const TSC = join(import.meta.dirname, 'node_modules', 'typescript', 'bin', 'tsc');

let project;
before(() => {
  project = scratchProject();
});

// tsc --strict of `source` as a user's use.ts, by default as a Node
// project of ES modules with the libraries of ES2022 and the DOM.
function check(source, { resolution = 'nodenext', lib = 'es2022,dom' } = {}) {
  writeFileSync(join(project, 'use.ts'), source);
  const module = resolution === 'bundler' ? 'esnext' : resolution;
  const run = spawnSync(process.execPath, [TSC, '--strict', '--noEmit', '--module', module, '--moduleResolution',
    resolution, '--target', 'es2022', '--lib', lib, 'use.ts'], { cwd: project, encoding: 'utf8' });
  return { status: run.status, said: run.stdout + run.stderr };
}

const RIGHT_USE = `
import createLobra, { type Facts, type Setting, type Shape } from 'lobra';

const lobra = await createLobra();
const settings: readonly Setting[] = lobra.settings;
const shape: Shape = lobra.generate({ type: 'ring', count: 3, depth: 32, crystallized: false });
lobra.generate({ type: 1, aspectRate: '65x17', count: '$1F', depth: '12.5', crystallized: 0 });
lobra.generate(lobra.readSettings('[Setup]\\nType=7\\n'), { lenient: true });
lobra.generate();
const floats: Float32Array = shape.mesh({ precision: 'float', scale: 1 }).vertices;
const doubles: Float64Array = shape.mesh({ precision: 'double' }).vertices;
const faces: Uint32Array = shape.mesh().faces;
const facts: Facts = shape.facts;
const sound: boolean = facts.sound && shape.factsOf({ scale: 2 }).sound;
const warnings: readonly string[] = facts.warnings;
const bytes: Uint8Array = shape.toBytes('3mf', { scale: 20 });
shape.toBytes('png', { size: [64, 48] });
shape.toBytes('STL', { ascii: true });
const count: number = lobra.readSettings(new Uint8Array(0)).count;
const memory: number = lobra.memoryBytes;
shape.delete();
console.log(settings.length, floats, doubles, faces, sound, warnings, bytes, count, memory);
`;

// As a Node project and as one for a bundler finds the package.
for (const resolution of ['nodenext', 'node16', 'bundler'])
  test(`a right use passes tsc --strict (moduleResolution ${resolution})`, () => {
    const { status, said } = check(RIGHT_USE, { resolution });
    assert.equal(status, 0, said);
  });

test('a shape is disposable where the libraries have Symbol.dispose, and the declarations need them not', () => {
  const using = `import createLobra from 'lobra';
const lobra = await createLobra();
{
  using shape = lobra.generate({ count: 3 });
  shape[Symbol.dispose]();
  console.log(shape.facts.sound);
}
`;
  for (const lib of ['es2022,dom,esnext.disposable', 'esnext,dom']) {
    const { status, said } = check(using, { lib });
    assert.equal(status, 0, `${lib}: ${said}`);
  }
});

test('tsc --strict refuses what the package refuses', () => {
  const cases = [
    ["lobra.generate({ cuont: 3 });", /'cuont' does not exist in type 'SettingsInput'/],
    ["lobra.generate({ count: 3, Depth: 2 });", /'Depth' does not exist in type 'SettingsInput'/],
    ["lobra.generate({ type: true });", /Type 'true' is not assignable to type 'string \| number \| null \| undefined'/],
    ["lobra.generate({ depth: 1n });", /Type 'bigint' is not assignable to type 'string \| number \| null \| undefined'/],
    ["lobra.generate({}, { lenient: 'yes' });", /Type 'string' is not assignable to type 'boolean \| undefined'/],
    ["lobra.generate().mesh({ precision: 'half' });", /No overload matches this call/],
    ["lobra.generate().mesh({ precison: 'double' });", /No overload matches this call/],
    ["const v: Float64Array = lobra.generate().mesh().vertices;", /Type 'Float32Array(<\w+>)?' is not assignable to type 'Float64Array/],
    ["lobra.generate().toBytes('stp');", /Argument of type '"stp"' is not assignable/],
    ["lobra.generate().toBytes('png', { size: [64] });", /is not assignable to type 'readonly \[number, number\]'/],
    ["lobra.readSettings(42);", /Argument of type 'number' is not assignable/],
    ["lobra.generate().facts.sound = true;", /Cannot assign to 'sound' because it is a read-only property/],
    ["createLobra({ locateFile: () => '' });", /Expected 0 arguments, but got 1/],
  ];
  for (const [line, error] of cases) {
    const { status, said } = check(`import createLobra from 'lobra';\nconst lobra = await createLobra();\n${line}\n`);
    assert.notEqual(status, 0, line);
    assert.match(said, error, line);
  }
});
