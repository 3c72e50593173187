// The registrar's keys in the real program: a number typed as a barcode scanner types it, with no text field
// focused, opens its record from any view; Alt+arrows walk the campaign; Ctrl+S saves the form from a text field.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { startSampleServer, type SampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement, waitForPage, type Program } from './support/program';
import { connectTo } from './support/page';

async function currentPath(driver: WebDriver): Promise<string> {
  return (await driver.getCurrentUrl()).replace(/^[^#]*#/, '');
}

async function waitForPath(driver: WebDriver, expected: string, what: string): Promise<void> {
  await driver.wait(async () => (await currentPath(driver)) === expected, 15_000, `${what}: not on ${expected}`);
}

// Keys sent to the window as a keyboard-wedge scanner sends them, with no element focused.
async function scan(driver: WebDriver, text: string): Promise<void> {
  await driver.executeScript('document.activeElement?.blur();');
  expect(await driver.executeScript<string>('return document.activeElement?.tagName ?? ""')).toMatch(/^(BODY|)$/);
  await driver.actions().sendKeys(text, Key.ENTER).perform();
}

async function altArrow(driver: WebDriver, arrow: string): Promise<void> {
  await driver.executeScript('document.activeElement?.blur();');
  await driver.actions().keyDown(Key.ALT).sendKeys(arrow).keyUp(Key.ALT).perform();
}

describe('registrar’s keys', () => {
  let server: SampleServer;
  let program: Program | undefined;

  beforeAll(async () => {
    server = await startSampleServer({ scale: { campaigns: 2, records: 4 } });
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('opens a scanned record from any view, walks with Alt+arrows and saves with Ctrl+S', async () => {
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);

    const campaigns = [...server.data.occurrences.values()].filter((o) => o.type === 'campagne');
    const [first, second] = campaigns;
    const wanted = server.data.occurrences.get(second!.ficheIds[1]!)!;

    // From the dashboard: the number, then Enter, lands on the record.
    await scan(driver, wanted.idno);
    await waitForPath(driver, `/fiche/${wanted.id}`, 'the scan from the dashboard');
    await waitForElement(driver, '.nav-fiches .pos');

    // From a record view, another number the same way.
    const other = server.data.occurrences.get(first!.ficheIds[1]!)!;
    await scan(driver, other.idno);
    await waitForPath(driver, `/fiche/${other.id}`, 'the scan from a record');
    expect(await (await driver.findElement(By.css('header.appbar input[type="search"]'))).getAttribute('value')).toBe('');

    // Alt+→ and Alt+← walk the campaign.
    await altArrow(driver, Key.ARROW_RIGHT);
    await waitForPath(driver, `/fiche/${first!.ficheIds[2]}`, 'Alt+→');
    await altArrow(driver, Key.ARROW_LEFT);
    await waitForPath(driver, `/fiche/${other.id}`, 'Alt+←');

    // Ctrl+S from the text field being typed in: saved on the server, said in the save bar.
    await waitForElement(driver, '.save-bar', 30_000);
    const source = await driver.findElement(
      By.xpath('//div[@class="field-row"][div[@class="field-label" and normalize-space()="Source"]]//input'),
    );
    await source.clear();
    await source.sendKeys('Registre des entrées 1902');
    await driver.wait(
      async () => (await driver.findElements(By.xpath('//span[normalize-space()="Modifications non enregistrées"]'))).length > 0,
      10_000,
      'the change was not seen',
    );
    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await driver.wait(
      async () => (await driver.findElements(By.xpath('//span[normalize-space()="✓ Enregistré"]'))).length > 0,
      30_000,
      'Ctrl+S did not save',
    );
    expect(server.data.occurrences.get(other.id)!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual([
      'Registre des entrées 1902',
    ]);
    // The key went to the save, not into the field.
    expect(await source.getAttribute('value')).toBe('Registre des entrées 1902');
    expect(await currentPath(driver)).toBe(`/fiche/${other.id}`);
  });
});
