// Editing check records in the real program: drafts kept across records, the
// done mark after the findings are saved, a refused save shown in the save bar,
// and a window with unsaved edits still closed by the driver.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { startSampleServer, type SampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement, waitForPage, type Program } from './support/program';

async function waitForText(driver: WebDriver, css: string, expected: string | RegExp, timeoutMs = 20_000): Promise<void> {
  await driver.wait(
    async () => {
      for (const element of await driver.findElements(By.css(css))) {
        const shown = await element.getText().catch(() => '');
        if (typeof expected === 'string' ? shown === expected : expected.test(shown)) return true;
      }
      return false;
    },
    timeoutMs,
    `no ${css} showing ${expected}`,
  );
}

// The sticky header bar may cover an element scrolled to the top edge: bring it to the middle first.
async function clickCentered(driver: WebDriver, element: WebElement): Promise<void> {
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
  await element.click();
}

async function clickButton(driver: WebDriver, text: string): Promise<void> {
  await clickCentered(driver, await driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`)));
}

async function sourceInput(driver: WebDriver): Promise<WebElement> {
  await waitForElement(driver, '.save-bar', 30_000);
  return driver.findElement(By.xpath('//div[@class="field-row"][div[@class="field-label" and normalize-space()="Source"]]//input'));
}

async function type(driver: WebDriver, css: string, value: string): Promise<void> {
  const input = await waitForElement(driver, css);
  await input.clear();
  await input.sendKeys(value);
}

async function currentId(driver: WebDriver): Promise<number> {
  return Number((await driver.getCurrentUrl()).split('/').pop());
}

describe('editing check records', () => {
  let server: SampleServer;
  let program: Program | undefined;

  beforeAll(async () => {
    server = await startSampleServer({ scale: { campaigns: 1, records: 3 } });
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('keeps drafts across records, saves before marking done, shows a refusal in the save bar, and still closes', async () => {
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);
    await (await waitForElement(driver, 'button[title="Réglages"]')).click();
    await type(driver, '#url', server.baseUrl);
    await type(driver, '#user', server.username);
    await type(driver, '#pass', server.password);
    await driver.findElement(By.xpath('//button[normalize-space()="Enregistrer"]')).click();
    await waitForElement(driver, 'section.decennal-section .campaign-card', 60_000);
    await driver.wait(
      async () => {
        const cards = await driver.findElements(By.css('section.decennal-section .campaign-card'));
        if (cards.length > 0) await cards[0]!.click().catch(() => undefined);
        return (await driver.getCurrentUrl()).includes('/campaign/');
      },
      30_000,
      'the campaign did not open',
    );
    await (await waitForElement(driver, '.fiche-row')).click();
    const first = (await driver.wait(async () => (await currentId(driver)) || undefined, 10_000)) as number;

    // A draft: typed, left for the next record, found again on return.
    await (await sourceInput(driver)).sendKeys('Registre 1902');
    await waitForText(driver, '.save-bar span', 'Modifications non enregistrées');
    await clickCentered(driver, await driver.findElement(By.css('button[title="Fiche suivante"]')));
    await driver.wait(async () => (await currentId(driver)) !== first, 10_000, 'the next record did not open');
    expect(await (await sourceInput(driver)).getAttribute('value')).not.toBe('Registre 1902');
    await clickCentered(driver, await driver.findElement(By.css('button[title="Fiche précédente"]')));
    await driver.wait(async () => (await currentId(driver)) === first, 10_000, 'the first record did not open again');
    await driver.wait(async () => (await (await sourceInput(driver)).getAttribute('value')) === 'Registre 1902', 10_000, 'the draft is gone');
    await waitForText(driver, '.save-bar span', 'Modifications non enregistrées');
    expect(server.data.occurrences.get(first)!.attributes.source_type?.map((v) => v.subs.source_type)).not.toEqual(['Registre 1902']);

    // The done control with unsaved edits: the findings are saved, then the mark is written.
    const active = await driver.findElements(By.css('.done-seg.oui.active'));
    const target = active.length > 0 ? 'Non récolé' : 'Objet récolé';
    await clickButton(driver, target);
    await waitForText(driver, '.done-seg.active', target, 30_000);
    const stored = server.data.occurrences.get(first)!.attributes;
    expect(stored.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre 1902']);
    expect(stored.done).toHaveLength(1);
    await driver.wait(async () => (await driver.findElements(By.xpath('//span[normalize-space()="Modifications non enregistrées"]'))).length === 0, 10_000);

    // A save refused for want of rights: said in the save bar, in French first, the server's reason once.
    const reason = `You do not have edit access for this item: ${first}`;
    server.faults.set('put', { refuse: [reason, reason], refuseKeepsValues: true });
    const source = await sourceInput(driver);
    await source.clear();
    await source.sendKeys('Registre 1903');
    await clickButton(driver, 'Enregistrer les modifications');
    await waitForText(
      driver,
      '.save-bar [role="alert"].alert.err',
      `Droits insuffisants : le serveur refuse la modification de cette fiche. Réponse du serveur : ${reason}`,
      30_000,
    );
    server.faults.clear();

    // The refused edits wait as a draft; the driver still closes the program.
    await clickCentered(driver, await waitForElement(driver, 'p.small.muted a'));
    await waitForText(driver, '.fiche-row .badge.draft', 'brouillon');
    expect(await program.close()).toBe(0);
  });
});
