// A server text cut in the middle of an emoji (half of a surrogate pair) in the
// real program: the refresh writes "data.json", nothing is shown as failed, and
// the next run reads the text back exactly.
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { endpointKinds } from '../../tools/sample-providence/faults';
import { connectTo, waitForText } from './support/page';
import { useProgramPeers } from './support/peers';
import { readDataFile, waitForPage } from './support/program';

describe('a lone surrogate in a record label', () => {
  const peers = useProgramPeers({ scale: { campaigns: 1, records: 3 } });

  it('refreshes, saves and restarts like any other text', async () => {
    const { server } = peers;
    const dataHome = path.join(peers.folder('quorvale-surrogate-'), 'data');
    const campaign = [...server.data.occurrences.values()].find((o) => o.type === 'campagne')!;
    const record = server.data.occurrences.get(campaign.ficheIds[0]!)!;
    const label = 'Vase \ud83d';
    record.label = label;

    let program = await peers.start({ dataHome });
    let { driver } = program;
    await waitForPage(driver);
    await connectTo(driver, server);
    const cached = async (): Promise<string | undefined> =>
      JSON.parse((await readDataFile(program, 'data.json')) ?? '{"campaigns":[]}').campaigns[0]?.fiches?.find(
        (fiche: { id: number }) => fiche.id === record.id,
      )?.label;
    await driver.wait(async () => (await cached()) === label, 20_000, 'the refreshed cache never reached data.json');
    expect(await driver.executeScript('return document.querySelectorAll(".file-write-failure").length')).toBe(0);
    expect(await program.close()).toBe(0);
    await program.dispose();

    // The next run, the server out of reach: the label comes from the file, exactly.
    for (const kind of endpointKinds) server.faults.set(kind, { reset: true });
    program = await peers.start({ dataHome });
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
