// Links meant for a new window leave the web view for the desktop's default
// handler. The hand-off is observed through a fake xdg-open first on PATH,
// which records its arguments instead of starting a browser.
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startProgram, waitForPage, type Program } from './support/program';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('links leaving the page', () => {
  let program: Program | undefined;
  let fakeDir = '';
  let records = '';

  beforeAll(async () => {
    fakeDir = await mkdtemp(path.join(tmpdir(), 'quorvale-e2e-links-'));
    records = path.join(fakeDir, 'records');
    await mkdir(path.join(fakeDir, 'bin'));
    await mkdir(records);
    const fake = path.join(fakeDir, 'bin', 'xdg-open');
    await writeFile(
      fake,
      `#!/bin/sh\nprintf '%s\\n' "$@" > '${records}/.open.'$$ && mv '${records}/.open.'$$ '${records}/open.'$$\n`,
    );
    await chmod(fake, 0o755);
    program = await startProgram({ env: { PATH: `${path.join(fakeDir, 'bin')}:${process.env.PATH ?? ''}` } });
    await waitForPage(program.driver);
    // Links of our own, above whatever the page shows, and a mark that a
    // navigation or reload would wipe out.
    await program.driver.executeScript(`
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';
      const add = (id, href, target) => {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.textContent = id;
        if (target) a.target = target;
        a.style.cssText = 'display:block;padding:6px;font-size:16px';
        box.appendChild(a);
      };
      add('blank', 'https://example.org/quorvale-e2e/notice?id=7', '_blank');
      add('plain', 'https://example.org/quorvale-e2e/plain');
      add('sentinel', 'https://example.org/quorvale-e2e/sentinel', '_blank');
      document.body.appendChild(box);
      window.__quorvaleMark = 'still here';`);
  });

  afterAll(async () => {
    await program?.dispose();
    if (fakeDir) await rm(fakeDir, { recursive: true, force: true });
  });

  async function opened(): Promise<string[]> {
    const names = (await readdir(records)).filter((name) => name.startsWith('open.'));
    return Promise.all(names.map((name) => readFile(path.join(records, name), 'utf8')));
  }

  async function clear(): Promise<void> {
    for (const name of await readdir(records)) await rm(path.join(records, name), { force: true });
  }

  async function waitForOpened(count: number, timeoutMs = 15_000): Promise<string[]> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const all = await opened();
      if (all.length >= count || Date.now() > deadline) return all;
      await sleep(50);
    }
  }

  async function expectPageUnchanged(driver: WebDriver, startUrl: string): Promise<void> {
    expect(await driver.getCurrentUrl()).toBe(startUrl);
    expect(await driver.executeScript('return window.__quorvaleMark')).toBe('still here');
    expect(await driver.getAllWindowHandles()).toHaveLength(1);
  }

  it('hands a target "_blank" link to the desktop and the page stays as it was', async () => {
    const { driver } = program!;
    const startUrl = await driver.getCurrentUrl();
    await clear();
    await driver.findElement(By.id('blank')).click();
    expect(await waitForOpened(1)).toEqual(['https://example.org/quorvale-e2e/notice?id=7\n']);
    await expectPageUnchanged(driver, startUrl);
  });

  it('hands a link without target over when Ctrl is held', async () => {
    const { driver } = program!;
    const startUrl = await driver.getCurrentUrl();
    await clear();
    const link = await driver.findElement(By.id('plain'));
    await driver.actions().keyDown(Key.CONTROL).click(link).keyUp(Key.CONTROL).perform();
    expect(await waitForOpened(1)).toEqual(['https://example.org/quorvale-e2e/plain\n']);
    await expectPageUnchanged(driver, startUrl);
  });

  it('leaves a middle click and an Alt click alone', async () => {
    const { driver } = program!;
    await clear();
    const link = await driver.findElement(By.id('blank'));
    // WebKitWebDriver releases every mouse button as the primary one, so a
    // middle click from its actions arrives as a primary click: the middle
    // click is dispatched in the page instead, as the web view would send it.
    await driver.executeScript(
      `arguments[0].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 1, buttons: 4 }));`,
      link,
    );
    await driver.actions().keyDown(Key.ALT).click(link).keyUp(Key.ALT).perform();
    // A click that is handed over, after the two that must not be: once its
    // record is there, any hand-off of the first two would have been too.
    await driver.findElement(By.id('sentinel')).click();
    await waitForOpened(1);
    await sleep(500);
    expect(await opened()).toEqual(['https://example.org/quorvale-e2e/sentinel\n']);
  });
});
