// Marking a shelf of records done in one action, against the sample server: every write verified.
import { describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { findFiche, syncState } from '../../model/cache';
import { isDone, pendingDoneMark } from '../../model/outbox';
import { synchronize } from '../../model/sync';
import { mountAt, useSyncedSampleServer, type Mounted } from './harness';

const peers = useSyncedSampleServer({ campaigns: 1, records: 7 });
let mounted: Mounted | undefined;

const yesNo = () => peers.server.data.lists.get(125)!.items;

/**
 * Puts the done marks on the server as given (true, false, or none), then refreshes the cache from it.
 * No record has a location: the campaign view lists them in the campaign's order.
 */
async function serverMarks(marks: (boolean | null)[]): Promise<number[]> {
  const ids = syncState.campaigns[0]!.fiches.map((fiche) => fiche.id);
  marks.forEach((mark, index) => {
    const occurrence = peers.server.data.occurrences.get(ids[index]!)!;
    delete occurrence.attributes.mention_localisation;
    if (mark === null) delete occurrence.attributes.done;
    else occurrence.attributes.done = [{ valueId: peers.server.data.nextValueId++, locale: 'fr_FR', subs: { done: yesNo()[mark ? 0 : 1]!.itemId } }];
    occurrence.modifiedAt = Date.now();
  });
  await synchronize();
  return ids;
}

function serverDone(id: number): boolean {
  return peers.server.data.occurrences.get(id)!.attributes.done?.[0]?.subs.done === yesNo()[0]!.itemId;
}

/** Only this record's write, not its reads. */
const writeOf = (id: number) => new RegExp(`Item/ca_occurrences\\?id=${id}&authToken=T$`);

function button(text: string) {
  const found = mounted!.wrapper.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

async function selectAndConfirm(select: () => Promise<void>, count: number): Promise<void> {
  await button('Sélectionner').trigger('click');
  await select();
  await button(`Marquer comme récolées (${count})`).trigger('click');
  await flushPromises();
  const dialog = mounted!.wrapper.find('[role="dialog"]');
  expect(dialog.find('p').text()).toBe(`Marquer ${count} fiche(s) comme récolées ?`);
  expect(document.activeElement).toBe(button('Marquer').element);
  await button('Marquer').trigger('click');
}

async function summary(): Promise<string[]> {
  await vi.waitFor(() => expect(mounted!.wrapper.find('.bulk-summary').exists()).toBe(true), { timeout: 15_000 });
  const box = mounted!.wrapper.find('.bulk-summary');
  return [box.find('.bulk-counts').text(), ...box.findAll('.bulk-stopped, .bulk-refusals li').map((line) => line.text())];
}

describe('bulk marking', () => {
  it('marks one after another, skips records already done, and lists every record the server refused or altered', async () => {
    const { server } = peers;
    const ids = await serverMarks([true, false, null, false, null, false, null]);
    const fiches = ids.map((id) => findFiche(id)!);
    server.faults.set(writeOf(ids[2]!), { status: 403 });
    // The server stores "non" for this one while answering that all went well.
    server.faults.set(writeOf(ids[4]!), { alter: { codes: ['done'], how: 'replace', text: String(yesNo()[1]!.itemId) } });

    mounted = await mountAt(`/campaign/${syncState.campaigns[0]!.id}`);
    await selectAndConfirm(async () => {
      await mounted!.wrapper.find('.select-all input').setValue(true);
    }, 7);

    expect(await summary()).toEqual([
      '4 fiche(s) marquée(s) · 1 déjà récolée(s)',
      `${fiches[2]!.idno} ${fiches[2]!.label} : Écriture de l'occurrence ${ids[2]} en échec (HTTP 403).`,
      `${fiches[4]!.idno} ${fiches[4]!.label} : Le serveur n’a pas enregistré « Récolement fait ». Modification refusée côté CollectiveAccess.`,
    ]);
    // The cache shows done exactly what the server holds as done, on screen and in the rows' badges.
    expect(ids.map((id) => isDone(findFiche(id)!))).toEqual(ids.map(serverDone));
    expect(ids.map(serverDone)).toEqual([true, true, false, true, false, true, true]);
    const badges = mounted.wrapper.findAll('.fiche-row').map((row) => row.find('.badge.ok').exists());
    expect(badges).toEqual(ids.map(serverDone));
    // Only the records not done were written, each once.
    const writes = server.requests.filter((r) => r.method === 'PUT').map((r) => Number(/id=(\d+)/.exec(r.address)![1]));
    expect(writes).toEqual(ids.slice(1));

  });

  it('counts a record a colleague marked since the refresh as already done, and asks before overwriting "Non récolé"', async () => {
    const ids = await serverMarks([false, null, null, false, false, false, false]);
    const occurrence = (index: number) => peers.server.data.occurrences.get(ids[index]!)!;
    // Marked from another post after this client's refresh.
    occurrence(1).attributes.done = [{ valueId: peers.server.data.nextValueId++, locale: 'fr_FR', subs: { done: yesNo()[0]!.itemId } }];
    occurrence(2).attributes.done = [{ valueId: peers.server.data.nextValueId++, locale: 'fr_FR', subs: { done: yesNo()[1]!.itemId } }];
    mounted = await mountAt(`/campaign/${syncState.campaigns[0]!.id}`);
    const before = peers.server.requests.length;
    await selectAndConfirm(async () => {
      const boxes = mounted!.wrapper.findAll('.fiche-row.selectable input');
      for (const box of boxes.slice(0, 3)) await box.setValue(true);
    }, 3);

    const second = findFiche(ids[2]!)!;
    expect(await summary()).toEqual([
      '1 fiche(s) marquée(s) · 1 déjà récolée(s)',
      `${second.idno} ${second.label} : Marquée « Non récolé » sur le serveur depuis la dernière lecture : ouvrez la fiche pour choisir.`,
    ]);
    const writes = peers.server.requests.slice(before).filter((r) => r.method === 'PUT').map((r) => Number(/id=(\d+)/.exec(r.address)![1]));
    expect(writes).toEqual([ids[0]]);
    expect(ids.slice(0, 3).map((id) => isDone(findFiche(id)!))).toEqual([true, true, false]);
  });

  it('keeps a run’s summary and selection with its campaign: another campaign in the same view starts clean', async () => {
    const ids = await serverMarks([null, null, null, null, null, null, null]);
    const first = syncState.campaigns[0]!;
    syncState.campaigns.push({ ...first, id: first.id + 1000, idno: 'AUTRE', label: 'Autre campagne', fiches: first.fiches.slice(3) });
    mounted = await mountAt(`/campaign/${first.id}`);
    await selectAndConfirm(async () => {
      await mounted!.wrapper.find('.fiche-row.selectable input').setValue(true);
    }, 1);
    expect((await summary())[0]).toBe('1 fiche(s) marquée(s)');
    expect(isDone(findFiche(ids[0]!)!)).toBe(true);

    await mounted.router.push(`/campaign/${first.id + 1000}`);
    await flushPromises();
    expect(mounted.wrapper.find('.campaign-title').text()).toBe('Autre campagne');
    expect(mounted.wrapper.find('.bulk-summary').exists()).toBe(false);
    await button('Sélectionner').trigger('click');
    await mounted.router.push(`/campaign/${first.id}`);
    await flushPromises();
    // Back on the first campaign: neither the other's selection nor the old summary.
    expect(mounted.wrapper.find('.bulk-summary').exists()).toBe(false);
    expect(button('Sélectionner').exists()).toBe(true);
  });

  it('stops after the record under way, and marks only the records shown by the filter', async () => {
    const { server } = peers;
    const ids = await serverMarks([true, false, false, null, false, true, false]);
    server.faults.set('put', { latencyMs: 300 });
    mounted = await mountAt(`/campaign/${syncState.campaigns[0]!.id}?filtre=a-faire`);
    await selectAndConfirm(async () => {
      await mounted!.wrapper.find('.select-all input').setValue(true);
    }, 5);
    await vi.waitFor(() => expect(mounted!.wrapper.find('.bulk-progress').exists()).toBe(true));
    expect(mounted.wrapper.find('.bulk-progress span').text()).toBe('Marquage 1/5…');
    await button('Arrêter').trigger('click');

    expect(await summary()).toEqual(['1 fiche(s) marquée(s)', 'Arrêté : 4 fiche(s) non traitée(s).']);
    expect(ids.map(serverDone)).toEqual([true, true, false, false, false, true, false]);
    expect(ids.map((id) => isDone(findFiche(id)!))).toEqual(ids.map(serverDone));
  });

  it('counts a mark that could not reach the server as waiting, not as marked', async () => {
    const ids = await serverMarks([false, false, false, false, false, false, false]);
    peers.server.faults.set(writeOf(ids[1]!), { reset: true });
    mounted = await mountAt(`/campaign/${syncState.campaigns[0]!.id}`);
    await selectAndConfirm(async () => {
      const boxes = mounted!.wrapper.findAll('.fiche-row.selectable input');
      for (const box of boxes.slice(0, 3)) await box.setValue(true);
    }, 3);

    expect(await summary()).toEqual(["2 fiche(s) marquée(s) · 1 en attente d'envoi"]);
    expect(ids.slice(0, 3).map(serverDone)).toEqual([true, false, true]);
    expect(pendingDoneMark(ids[1]!)).toBe('oui');
  });

  it('leaves a record with unsaved findings unmarked and says why', async () => {
    const ids = await serverMarks([false, false, false, false, false, false, false]);
    mounted = await mountAt(`/fiche/${ids[1]}`);
    await vi.waitFor(() => expect(mounted!.wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10_000 });
    const source = mounted.wrapper.findAll('.field-row').find((row) => row.find('.field-label').text() === 'Source')!;
    await source.find('input').setValue('Registre 1902');
    await mounted.router.push(`/campaign/${syncState.campaigns[0]!.id}`);
    await flushPromises();
    await selectAndConfirm(async () => {
      const boxes = mounted!.wrapper.findAll('.fiche-row.selectable input');
      await boxes[0]!.setValue(true);
      await boxes[1]!.setValue(true);
    }, 2);

    const fiche = findFiche(ids[1]!)!;
    expect(await summary()).toEqual([
      '1 fiche(s) marquée(s)',
      `${fiche.idno} ${fiche.label} : Modifications non enregistrées : ouvrez la fiche et enregistrez-les avant de la marquer.`,
    ]);
    expect(ids.slice(0, 2).map(serverDone)).toEqual([true, false]);
    expect(isDone(fiche)).toBe(false);
  });
});
