// The real program used with the keyboard alone and read through its accessible names, in the trade's
// words; and a mistyped server address that must not cost the offline copy.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { startSampleServer, type SampleServer } from '../../tools/sample-providence/server';
import { readDataFile, startProgram, waitForElement, waitForPage, type Program } from './support/program';
import { type, waitForText } from './support/page';

async function clickButton(driver: WebDriver, scope: string, text: string): Promise<void> {
  const buttons = await driver.findElements(By.css(`${scope} button`));
  for (const button of buttons) {
    if ((await button.getText()) === text) {
      await button.click();
      return;
    }
  }
  throw new Error(`no button "${text}" in ${scope}`);
}

// Tab from the start of the document until the focus is on an element matching `css`.
async function tabTo(driver: WebDriver, css: string, limit = 60): Promise<void> {
  await driver.executeScript('document.activeElement?.blur(); window.getSelection()?.removeAllRanges();');
  for (let i = 0; i < limit; i++) {
    await driver.actions().sendKeys(Key.TAB).perform();
    if (await driver.executeScript<boolean>(`return document.activeElement?.matches(${JSON.stringify(css)}) ?? false`)) return;
  }
  throw new Error(`Tab never reached ${css}`);
}

// The accessible name of every visible control inside `scope`, as assistive technology computes it for
// what the page uses: aria-labelledby, aria-label, a label tied by for/id or wrapping the control, the
// text of a button, then the title.
const controlNamesScript = `
  const scope = document.querySelector(arguments[0]);
  const text = (node) => (node?.textContent ?? '').replace(/\\s+/g, ' ').trim();
  const nameOf = (el) => {
    const ids = el.getAttribute('aria-labelledby');
    if (ids) return ids.split(/\\s+/).map((id) => text(document.getElementById(id))).join(' ').trim();
    const label = el.getAttribute('aria-label');
    if (label && label.trim() !== '') return label.trim();
    if (el.id) {
      const tied = document.querySelector('label[for="' + CSS.escape(el.id) + '"]');
      if (tied && text(tied) !== '') return text(tied);
    }
    const wrapping = el.closest('label');
    if (wrapping && text(wrapping) !== '') return text(wrapping);
    if (el.tagName === 'BUTTON' || el.tagName === 'A') {
      const own = text(el) || [...el.querySelectorAll('img[alt]')].map((i) => i.alt).join(' ').trim();
      if (own !== '') return own;
    }
    return (el.getAttribute('title') ?? '').trim();
  };
  return [...scope.querySelectorAll('input, select, textarea, button, a[href]')]
    .filter((el) => el.getClientRects().length > 0)
    .map((el) => ({ control: el.outerHTML.slice(0, 120), name: nameOf(el) }));`;

describe('keyboard, accessible names and the trade’s words', () => {
  let server: SampleServer;
  let program: Program | undefined;

  beforeAll(async () => {
    server = await startSampleServer();
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('opens a campaign and a record with Tab and Enter, names every control, and asks before a failing server replaces the cache', async () => {
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);

    // Settings: the sample server answers, so the changed address is saved without a question.
    await (await waitForElement(driver, 'button[title="Réglages"]')).click();
    await type(driver, '#url', server.baseUrl);
    await type(driver, '#user', server.username);
    await type(driver, '#pass', server.password);
    await clickButton(driver, '.button-row', 'Enregistrer');
    await waitForElement(driver, 'section.decennal-section', 60_000);
    const groups = await driver.findElements(By.css('section.decennal-section h2.section-title'));
    const names = await Promise.all(groups.map((g) => g.getAttribute('textContent')));
    expect(names.length).toBeGreaterThan(0);
    for (const name of names) expect(name).toMatch(/^Récolement décennal /);

    // A campaign card of a decade group: reached with Tab, a visible focus ring, opened with Enter; the focus
    // then on the title.
    await tabTo(driver, 'section.decennal-section:nth-of-type(2) .campaign-card');
    const ring = await driver.executeScript<{ style: string; width: string }>(`
      const style = getComputedStyle(document.activeElement);
      return { style: style.outlineStyle, width: style.outlineWidth };`);
    expect(ring.style).not.toBe('none');
    expect(parseFloat(ring.width)).toBeGreaterThanOrEqual(2);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await driver.wait(async () => /#\/campaign\/\d+$/.test(await driver.getCurrentUrl()), 10_000, 'Enter did not open the campaign');
    await driver.wait(
      async () => driver.executeScript<boolean>('return document.activeElement === document.querySelector("header.appbar h1")'),
      5_000,
      'the focus did not move to the title',
    );
    const facts = await driver.findElements(By.css('.campaign-facts dt'));
    expect(await Promise.all(facts.map((f) => f.getText()))).toContain('Récolement décennal');

    // A record row, the same way.
    await waitForElement(driver, '.fiche-row');
    await tabTo(driver, '.fiche-row');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await driver.wait(async () => /#\/fiche\/\d+$/.test(await driver.getCurrentUrl()), 10_000, 'Enter did not open the record');
    await waitForElement(driver, '.save-bar', 30_000);

    expect(await (await driver.findElement(By.css('.done-pill'))).getAttribute('aria-label')).toBe('Récolement fait');
    const pressed = await driver.findElements(By.css('.done-seg'));
    for (const segment of pressed) expect(['true', 'false']).toContain(await segment.getAttribute('aria-pressed'));

    // Every tab of the form in turn with the right arrow, round to the first again: tab semantics, the
    // focus on the chosen tab, and every visible control of the view named.
    await driver.executeScript('document.querySelector(\'[role="tab"][aria-selected="true"]\').focus()');
    const visited: string[] = [];
    for (let i = 0; i < 10; i++) {
      const selected = await driver.findElement(By.css('[role="tablist"] [role="tab"][aria-selected="true"]'));
      const tab = await selected.getText();
      if (visited.length > 0 && tab === visited[0]) break;
      visited.push(tab);
      expect(await driver.executeScript<boolean>('return document.activeElement === arguments[0]', selected)).toBe(true);
      const unnamed = (await driver.executeScript<{ control: string; name: string }[]>(controlNamesScript, '.fiche-view'))
        .filter((control) => control.name === '');
      expect({ tab, unnamed }).toEqual({ tab, unnamed: [] });
      await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    }
    expect(visited.slice(0, 3)).toEqual(['Récolement', 'Suites', visited[2]]);
    expect(visited).toContain('Identification');

    // A mistyped address: the failure, the question, and "Annuler" keeps everything.
    const cachedCampaigns = async (): Promise<number[]> =>
      (JSON.parse((await readDataFile(program!, 'data.json')) ?? '{}').campaigns ?? []).map((c: { id: number }) => c.id);
    const cachedBefore = await cachedCampaigns();
    expect(cachedBefore).not.toHaveLength(0);
    const configBefore = await readDataFile(program, 'config.json');
    await (await driver.findElement(By.css('button[title="Réglages"]'))).click();
    const mistyped = 'http://127.0.0.1:1/gestion2';
    await type(driver, '#url', mistyped);
    await clickButton(driver, '.button-row', 'Enregistrer');
    await waitForText(
      driver,
      '.save-confirm p',
      'Le nouveau serveur ne répond pas correctement. Enregistrer quand même et vider le cache local ?',
      30_000,
    );
    await waitForText(driver, '.alert.err', /^Connexion impossible à http:\/\/127\.0\.0\.1:1\/gestion2 /);
    await waitForText(driver, '.alert.err .alert-advice', "Vérifiez l'adresse du serveur et la connexion au réseau.");
    await clickButton(driver, '.save-confirm', 'Annuler');
    await driver.wait(async () => (await driver.findElements(By.css('.save-confirm'))).length === 0, 5_000, 'the question stayed');
    expect(await readDataFile(program, 'config.json')).toBe(configBefore);
    expect(await cachedCampaigns()).toEqual(cachedBefore);
    await (await driver.findElement(By.css('button[title="Tableau de bord"]'))).click();
    expect(await (await waitForElement(driver, '.campaign-card')).isDisplayed()).toBe(true);

    // Saving anyway: the address is stored and the cache emptied.
    await (await driver.findElement(By.css('button[title="Réglages"]'))).click();
    await type(driver, '#url', mistyped);
    await clickButton(driver, '.button-row', 'Enregistrer');
    await waitForElement(driver, '.save-confirm', 30_000);
    await clickButton(driver, '.save-confirm', 'Enregistrer');
    await driver.wait(async () => /#\/$/.test(await driver.getCurrentUrl()), 10_000, 'the save did not go to the dashboard');
    await driver.wait(
      async () => JSON.parse((await readDataFile(program!, 'config.json')) ?? '{}').baseUrl === mistyped,
      10_000,
      'the address was not stored',
    );
    expect(await driver.findElements(By.css('.campaign-card'))).toHaveLength(0);
    await driver.wait(async () => (await cachedCampaigns()).length === 0, 10_000, 'the cache file kept its campaigns');
  });
});
