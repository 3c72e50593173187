import { afterEach, describe, expect, it } from 'vitest';
import { bridgeCall, readDataFile, startProgram, waitForPage, type Program } from './support/program';

describe('the program', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('shows the page, guards the bridge and saves both stores when closed', async () => {
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);
    expect(await driver.getTitle()).toBe('Quorvale — CollectiveAccess');
    expect(await driver.getCurrentUrl()).toMatch(/^quorvale:\/\/app\/index\.html/);

    expect(await bridgeCall(driver, 'app', 'version')).toEqual({ ok: true, value: '0.4.0' });
    expect(await bridgeCall(driver, 'opener', 'open_path', { path: '/etc/passwd' })).toEqual({
      ok: false,
      error: 'Command opener|open_path not allowed by ACL',
    });

    expect(await program.close()).toBe(0);
    expect(await readDataFile(program, 'config.json')).toBe('{}');
    expect(await readDataFile(program, 'data.json')).toBe('{}');
  });
});
