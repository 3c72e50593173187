// A server text cut in the middle of an emoji (half of a surrogate pair) in the
// real program: the refresh writes "data.json", nothing is shown as failed, and
// the next run reads the text back exactly.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { endpointKinds } from '../../tools/sample-providence/faults';
import { startSampleServer, type SampleServer } from '../../tools/sample-providence/server';
import { connectTo, waitForText } from './support/page';
import { readDataFile, startProgram, waitForPage, type Program } from './support/program';

describe('a lone surrogate in a record label', () => {
  let server: SampleServer;
  let program: Program | undefined;
  let root: string | undefined;

  beforeAll(async () => {
    server = await startSampleServer({ scale: { campaigns: 1, records: 3 } });
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('refreshes, saves and restarts like any other text', async () => {
    root = mkdtempSync(path.join(tmpdir(), 'quorvale-surrogate-'));
    const dataHome = path.join(root, 'data');
    const campaign = [...server.data.occurrences.values()].find((o) => o.type === 'campagne')!;
    const record = server.data.occurrences.get(campaign.ficheIds[0]!)!;
    const label = 'Vase \ud83d';
    record.label = label;

    program = await startProgram({ dataHome });
    let { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);
    const cached = async (): Promise<string | undefined> =>
      JSON.parse((await readDataFile(program!, 'data.json')) ?? '{"campaigns":[]}').campaigns[0]?.fiches?.find(
        (fiche: { id: number }) => fiche.id === record.id,
      )?.label;
    await driver.wait(async () => (await cached()) === label, 20_000, 'the refreshed cache never reached data.json');
    expect(await driver.executeScript('return document.querySelectorAll(".file-write-failure").length')).toBe(0);
    expect(await program.close()).toBe(0);
    await program.dispose();

    // The next run, the server out of reach: the label comes from the file, exactly.
    for (const kind of endpointKinds) server.faults.set(kind, { reset: true });
    program = await startProgram({ dataHome });
    driver = program.driver;
    await waitForPage(driver);
    await driver.executeScript(`location.hash = "#/campaign/${campaign.id}"`);
    await waitForText(driver, 'main', /Vase/);
    // Written as an escape in the script's own text: ASCII on every leg of the driver's way.
    const shown = `return [...document.querySelectorAll('main .name')].some((e) => e.textContent.includes(${JSON.stringify(label)}))`;
    expect(await driver.executeScript(shown)).toBe(true);
    server.faults.clear();
  });
});
