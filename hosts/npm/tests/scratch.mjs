// A user's project, made afresh in a temporary folder, with the packed
// lobra installed from its tarball and nothing from the network.
// Needs LOBRA_NPM_TARBALL (build-web/lobra-VERSION.tgz).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const TARBALL = resolve(process.env.LOBRA_NPM_TARBALL ?? '');

export function scratchProject(files = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'lobra-npm-user-'));
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ name: 'a-user', private: true, type: 'module' }));
  const install = spawnSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', TARBALL], {
    cwd: folder,
    encoding: 'utf8',
    // npm's cache is kept away from the user's: nothing of an earlier run helps.
    env: { ...process.env, npm_config_cache: join(folder, '.npm-cache') },
  });
  assert.equal(install.status, 0, install.stderr);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
  return folder;
}
