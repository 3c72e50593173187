// Editing check records in the real program: drafts kept across records, the
// done mark after the findings are saved, a refused save shown in the save bar,
// and a window with unsaved edits still closed by the driver.
import { describe, expect, it } from 'vitest';
import { By, type WebDriver } from 'selenium-webdriver';
import { useProgramPeers } from './support/peers';
import { waitForElement, waitForPage } from './support/program';
import { clickButton, clickCentered, connectTo, sourceInput, waitForText } from './support/page';

async function currentId(driver: WebDriver): Promise<number> {
  return Number((await driver.getCurrentUrl()).split('/').pop());
}

describe('editing check records', () => {
  const peers = useProgramPeers({ scale: { campaigns: 1, records: 3 } });

  it('keeps drafts across records, saves before marking done, shows a refusal in the save bar, and still closes', async () => {
    const { server } = peers;
    const program = await peers.start();
    const { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);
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
