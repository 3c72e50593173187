import { afterEach, describe, expect, it } from 'vitest';
import { bridgeCall, readDataFile, startProgram, waitForPage, type Program } from './support/program';

interface Served {
  status: number;
  type: string | null;
  origin: string | null;
  policy: string | null;
  start: string;
}

describe('the program', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('shows the page, serves it from the embedded files, guards the bridge and saves every store when closed', async () => {
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);
    expect(await driver.getTitle()).toBe('Quorvale — CollectiveAccess');
    expect(await driver.getCurrentUrl()).toMatch(/^quorvale:\/\/app\/index\.html/);

    const window = driver.manage().window();
    expect(await window.getRect()).toMatchObject({ width: 1100, height: 800 });
    await window.setRect({ width: 200, height: 200 });
    expect(await window.getRect()).toMatchObject({ width: 360, height: 600 });

    // What the web view really receives for the stylesheet and for unknown paths.
    const served = await driver.executeAsyncScript<Record<string, Served>>(
      `const done = arguments[arguments.length - 1];
       const sheet = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname)[0];
       const paths = { unknown: '/nowhere/at%20all', brokenEscape: '/%zz', loneEscape: '/%',
                       sheetSlash: sheet + '/', sheetQuery: sheet + '?v=1' };
       const result = {};
       Promise.all(Object.entries(paths).map(async ([name, p]) => {
         const reply = await fetch(p);
         const text = await reply.text();
         result[name] = { status: reply.status, type: reply.headers.get('content-type'),
           origin: reply.headers.get('access-control-allow-origin'),
           policy: reply.headers.get('content-security-policy'), start: text.slice(0, 15) };
       })).then(() => done(result), (e) => done({ error: String(e) }));`,
    );
    expect(served.unknown).toMatchObject({ status: 200, origin: 'quorvale://app', policy: null, start: '<!doctype html>' });
    expect(served.unknown.type).toMatch(/^text\/html/);
    // A broken escape is a path like any other: the document, not a failed load.
    expect(served.brokenEscape).toEqual(served.unknown);
    expect(served.loneEscape).toEqual(served.unknown);
    for (const name of ['sheetSlash', 'sheetQuery']) {
      expect(served[name].type, name).toMatch(/^text\/css/);
      expect(served[name].start, name).not.toMatch(/^<!doctype/i);
    }

    expect(await bridgeCall(driver, 'app', 'version')).toEqual({ ok: true, value: '0.4.0' });
    expect(await bridgeCall(driver, 'opener', 'open_path', { path: '/etc/passwd' })).toEqual({
      ok: false,
      error: 'Command opener|open_path not allowed by ACL',
      kind: 'refused',
    });

    // A change still waiting for its delayed save when the window closes reaches the file.
    const opened = await bridgeCall(driver, 'store', 'load', { path: 'e2e.json' });
    expect(opened.ok).toBe(true);
    const rid = opened.ok ? opened.value : undefined;
    expect(await bridgeCall(driver, 'store', 'set', { rid, key: 'fermé', value: { b: 1, a: [true, null] } })).toEqual({
      ok: true,
      value: null,
    });

    expect(await program.close()).toBe(0);
    expect(await readDataFile(program, 'config.json')).toBe('{}');
    expect(await readDataFile(program, 'data.json')).toBe('{}');
    expect(JSON.parse((await readDataFile(program, 'e2e.json')) ?? 'null')).toEqual({ fermé: { a: [true, null], b: 1 } });
  });
});
