// The program as the desktop sees it: the window's X class must be the one the
// launcher names (StartupWMClass), or docks show the window apart from its
// launcher; the version the program reports must be the one its package carries.
// Run on build/quorvale against the entry in packaging/, or on an installed
// package (QUORVALE_INSTALLED=1, see tests/e2e/installed) against the installed entry.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { applicationId, bridgeCall, programPath, startProgram, waitForPage, type Program } from './support/program';

const run = promisify(execFile);
const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const installed = process.env.QUORVALE_INSTALLED === '1';
const desktopEntry = installed
  ? `/usr/share/applications/${applicationId}.desktop`
  : path.join(repoRoot, 'packaging', `${applicationId}.desktop`);

function entryKey(text: string, key: string): string | undefined {
  return text.match(new RegExp(`^${key}=(.*)$`, 'm'))?.[1];
}

/** The WM_CLASS class of every X window with this title (the web process has windows of its own). */
async function windowClasses(title: string): Promise<string[]> {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  return [...stdout.matchAll(/^\s*0x[0-9a-f]+ "(.*)": \("[^"]*" "([^"]*)"\)/gm)]
    .filter((m) => m[1] === title)
    .map((m) => m[2]);
}

async function packageVersion(): Promise<string> {
  if (installed) return (await run('dpkg-query', ['-W', '-f=${Version}', 'quorvale'])).stdout;
  const cache = await readFile(path.join(path.dirname(programPath), 'CMakeCache.txt'), 'utf8');
  return cache.match(/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/m)?.[1] ?? '';
}

describe('the program on the desktop', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('carries the X class its launcher names and the version its package carries', async () => {
    const entry = await readFile(desktopEntry, 'utf8');
    if (installed) {
      // What the launcher starts is the program under test.
      const command = entryKey(entry, 'Exec')?.split(' ')[0] ?? '';
      expect((await run('sh', ['-c', 'command -v "$0"', command])).stdout.trim()).toBe(programPath);
    }
    expect(entryKey(entry, 'Icon')).toBe(applicationId);

    program = await startProgram();
    await waitForPage(program.driver);
    expect(await windowClasses('Quorvale — CollectiveAccess')).toEqual([entryKey(entry, 'StartupWMClass')]);

    expect(await bridgeCall(program.driver, 'app', 'version')).toEqual({ ok: true, value: await packageVersion() });
    expect(await program.close()).toBe(0);
  });
});
