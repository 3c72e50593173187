// The outbox in the real program: a save and a done mark made while the server
// drops every connection wait in "outbox.json", outlive closing the program,
// and are sent, read back and verified from the next run once the server is back.
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { endpointKinds } from '../../tools/sample-providence/faults';
import { useProgramPeers } from './support/peers';
import { readDataFile, waitForPage } from './support/program';
import { clickButton, connectTo, sourceInput, waitForText } from './support/page';

describe('the outbox', () => {
  const peers = useProgramPeers({ scale: { campaigns: 1, records: 3 } });

  it('queues while the server drops connections, keeps the queue over a restart, and replays it verified', async () => {
    const { server } = peers;
    const dataHome = path.join(peers.folder('quorvale-outbox-'), 'data');
    const id = [...server.data.occurrences.values()].find((o) => o.type === 'recolement')!.id;
    server.data.occurrences.get(id)!.attributes.done = [];

    let program = await peers.start({ dataHome });
    let { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);
    await driver.executeScript(`location.hash = "#/fiche/${id}"`);
    const source = await sourceInput(driver);

    // The server out of reach: the save and the mark wait, said where "✓ Enregistré" would be.
    for (const kind of endpointKinds) server.faults.set(kind, { reset: true });
    await source.clear();
    await source.sendKeys('Registre hors ligne');
    await clickButton(driver, 'Enregistrer les modifications');
    await waitForText(driver, '.save-bar span', "En attente d'envoi");
    await clickButton(driver, 'Objet récolé');
    await waitForText(driver, '.done-seg.active', 'Objet récolé');
    await waitForText(driver, '.outbox-count', '1 modification(s) en attente');
    const queued = JSON.parse((await readDataFile(program, 'outbox.json'))!);
    expect(queued.changes).toEqual([
      expect.objectContaining({ ficheId: id, fields: { source_type: expect.objectContaining({ values: { source_type: 'Registre hors ligne' } }) }, done: { value: 'oui', base: '' } }),
    ]);
    expect(await driver.executeScript('return window.quorvaleClosingNote()')).toBe(
      "1 modification(s) en attente d'envoi : elles seront envoyées au prochain démarrage.",
    );
    // Nothing asked: the window closes.
    expect(await program.close()).toBe(0);
    await program.dispose();
    expect(server.data.occurrences.get(id)!.attributes.done).toEqual([]);

    // The next run, the server still out of reach: the queue is there and shown.
    program = await peers.start({ dataHome });
    driver = program.driver;
    await waitForPage(driver);
    await waitForText(driver, '.outbox-count', '1 modification(s) en attente');
    await driver.executeScript(`location.hash = "#/fiche/${id}"`);
    await waitForText(driver, '.save-bar span', "En attente d'envoi");
    expect(await (await sourceInput(driver)).getAttribute('value')).toBe('Registre hors ligne');

    // The server back: sent, read back, verified; the outbox empty.
    server.faults.clear();
    await clickButton(driver, 'Envoyer maintenant');
    await driver.wait(async () => (await driver.findElements(By.css('.outbox-bar'))).length === 0, 30_000, 'the outbox did not empty');
    const stored = server.data.occurrences.get(id)!.attributes;
    expect(stored.source_type?.map((value) => value.subs.source_type)).toEqual(['Registre hors ligne']);
    expect(stored.done).toHaveLength(1);
    // The file follows the shown state: a change sent but still in the file is found on the server and dropped.
    await driver.wait(
      async () => (JSON.parse((await readDataFile(program!, 'outbox.json'))!) as { changes: unknown[] }).changes.length === 0,
      10_000,
      'outbox.json still holds the sent change',
    );
    expect(await program.close()).toBe(0);
  });
});
