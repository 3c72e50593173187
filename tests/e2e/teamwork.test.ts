// Two registrars on one campaign, in the real program: a second sign-in writes
// the record between the form's read and its save; the save shows the conflict
// instead of overwriting, and the registrar's choice is written, verified. Then
// a room worked from the keyboard: Ctrl+Entrée saves and opens the next record to do.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Key } from 'selenium-webdriver';
import { startSampleServer, type SampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForPage, type Program } from './support/program';
import { clickButton, connectTo, sourceInput, waitForText } from './support/page';

/** The other registrar's client: its own sign-in over HTTP, then one write. */
async function colleagueWrites(server: SampleServer, id: number, attributes: Record<string, unknown[]>): Promise<void> {
  const account = { username: 'claire', password: 'poste-b' };
  if (!server.data.accounts.some((known) => known.username === account.username)) server.data.accounts.push(account);
  const login = await fetch(`${server.baseUrl}/service.php/auth/login`, {
    headers: { authorization: `Basic ${Buffer.from(`${account.username}:${account.password}`).toString('base64')}` },
  });
  const { authToken } = (await login.json()) as { authToken: string };
  const put = await fetch(`${server.baseUrl}/service.php/Item/ca_occurrences?id=${id}&authToken=${authToken}`, {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ remove_attributes: Object.keys(attributes), attributes }),
  });
  expect(await put.json()).toMatchObject({ ok: true });
}

describe('several registrars on one campaign', () => {
  let server: SampleServer;
  let program: Program | undefined;

  beforeAll(async () => {
    server = await startSampleServer({ scale: { campaigns: 1, records: 4 } });
    for (const occurrence of server.data.occurrences.values()) if (occurrence.type === 'recolement') delete occurrence.attributes.done;
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('shows a colleague\'s change as a conflict, never overwrites it silently, then saves and moves on with Ctrl+Entrée', async () => {
    const ids = [...server.data.occurrences.values()].filter((o) => o.type === 'recolement').map((o) => o.id);
    const id = ids[0]!;
    program = await startProgram();
    const { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);
    await driver.executeScript(`location.hash = "#/fiche/${id}"`);
    const source = await sourceInput(driver);
    await source.clear();
    await source.sendKeys('Saisie du poste A');

    await colleagueWrites(server, id, { source_type: [{ locale: 'fr_FR', source_type: 'Saisie du poste B' }] });
    await clickButton(driver, 'Enregistrer les modifications');
    await waitForText(driver, '.save-conflicts .conflict-server', 'Saisie du poste B');
    await waitForText(driver, '.save-conflicts .conflict-pending', 'Saisie du poste A');
    await waitForText(driver, '.conflict-count', '1 champ en conflit : choisissez la valeur à garder.');
    expect(server.data.occurrences.get(id)!.attributes.source_type!.map((value) => value.subs.source_type)).toEqual(['Saisie du poste B']);

    await clickButton(driver, 'Garder ma saisie');
    await waitForText(driver, '.save-bar .ok-text', '✓ Enregistré');
    expect(server.data.occurrences.get(id)!.attributes.source_type!.map((value) => value.subs.source_type)).toEqual(['Saisie du poste A']);

    // Ctrl+Entrée from the field: saved, then the next record to do.
    const again = await sourceInput(driver);
    await again.clear();
    await again.sendKeys('Vu en salle', Key.chord(Key.CONTROL, Key.ENTER));
    await driver.wait(async () => !(await driver.getCurrentUrl()).endsWith(`/fiche/${id}`), 20_000, 'Ctrl+Entrée did not move on');
    expect(server.data.occurrences.get(id)!.attributes.source_type!.map((value) => value.subs.source_type)).toEqual(['Vu en salle']);
  });
});
