// The outbox against the sample server: saves and done marks made while the
// server drops every connection wait in "outbox.json", are shown and counted,
// outlive a restart, and are sent verified once the server is back; a value
// changed on the server meanwhile is a conflict, a refusal is kept with its reason.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, type DOMWrapper, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import type { App } from 'vue';
import { findFiche, syncState } from '../../model/cache';
import { confirmLeaving, hasUnsavedEdits } from '../../model/ficheEditor';
import { buildFormModel } from '../../model/formModel';
import { saveFicheFields, setDoneStatus } from '../../model/formWrites';
import { ensureFicheReady } from '../../model/loading';
import { yesNoPair } from '../../model/lists';
import { outboxState, pendingChange, pendingDoneMark } from '../../model/outbox';
import { replayIntervalMs, sendOutbox, startOutboxSender } from '../../model/outboxSend';
import { campaignStats } from '../../model/stats';
import { synchronize } from '../../model/sync';
import { start } from '../../startup';
import { endpointKinds, type Fault } from '../../../tools/sample-providence/faults';
import type { SampleServer } from '../../../tools/sample-providence/server';
import { installNodeHost, type HostFailure, type NodeHost } from '../support/nodeHost';
import { mountAt, resetState, useSyncedSampleServer, type Mounted } from './harness';
import { fieldRow as row } from '../support/fieldRow';

const peers = useSyncedSampleServer();
let server: SampleServer;
let host: NodeHost;
let mounted: Mounted | undefined;
let app: App | undefined;

beforeEach(() => {
  ({ server, host } = peers);
});
afterEach(() => {
  app?.unmount();
  app = undefined;
});

const serverSource = 'Inventaire 1950';

/** A record holding a known Source and no done mark on the server, cached afresh. */
async function freshRecord(index = 0): Promise<number> {
  const id = syncState.campaigns[0]!.fiches[index]!.id;
  const occurrence = server.data.occurrences.get(id)!;
  occurrence.attributes.source_type = [{ valueId: 700000 + id, locale: 'fr_FR', subs: { source_type: serverSource } }];
  occurrence.attributes.done = [];
  occurrence.modifiedAt = Date.now();
  await synchronize();
  return id;
}

function dropConnections(): void {
  for (const kind of endpointKinds) server.faults.set(kind, { reset: true });
}

function serverSubs(id: number, code: string): Record<string, unknown>[] {
  return (server.data.occurrences.get(id)!.attributes[code] ?? []).map((value) => value.subs);
}

function outboxFile(): { version: number; changes: Record<string, unknown>[] } {
  return JSON.parse(host.readStoreFile('outbox.json') ?? '{"changes":[]}');
}

function sourceShown(wrapper: VueWrapper): string {
  return (row(wrapper, 'Source').find('input').element as HTMLInputElement).value;
}

function button(wrapper: VueWrapper | DOMWrapper<Element>, text: string) {
  const found = wrapper.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function waitForForm(wrapper: VueWrapper): Promise<void> {
  await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });
}

/** Types a Source and saves it, then marks the record checked: both queued while the server drops connections. */
async function queueSourceAndDone(wrapper: VueWrapper, source: string): Promise<void> {
  dropConnections();
  await row(wrapper, 'Source').find('input').setValue(source);
  await wrapper.find('.save-bar .btn').trigger('click');
  await vi.waitFor(() => expect(wrapper.find('.save-bar').text()).toContain("En attente d'envoi"), { timeout: 10000 });
  await button(wrapper, 'Objet récolé').trigger('click');
  await vi.waitFor(() => expect(wrapper.find('.done-seg.active').text()).toBe('Objet récolé'), { timeout: 10000 });
}

function putsSince(count: number): number {
  return server.requests.slice(count).filter((request) => request.kind === 'put').length;
}

describe('queued while the server drops connections', () => {
  it('shows and counts the changes, keeps them over a restart, then sends them verified', async () => {
    const id = await freshRecord();
    const recolesBefore = campaignStats(syncState.campaigns[0]!).recoles;
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper, router } = mounted;
    await waitForForm(wrapper);
    expect(wrapper.find('.outbox-bar').exists()).toBe(false);

    await queueSourceAndDone(wrapper, 'Registre 1902');
    expect(wrapper.find('.ok-text').exists()).toBe(false);
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
    expect(hasUnsavedEdits()).toBe(false);
    // Nothing reached the server; the file holds the values, the mark and what the edit was based on.
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: serverSource }]);
    expect(serverSubs(id, 'done')).toEqual([]);
    const [queued] = outboxFile().changes;
    expect(outboxFile().changes).toHaveLength(1);
    expect(queued).toMatchObject({
      ficheId: id,
      fields: { source_type: { values: { source_type: 'Registre 1902' }, base: [expect.objectContaining({ source_type: serverSource })] } },
      done: { value: 'oui', base: '' },
    });
    // "data.json" keeps the server's values only.
    const cached = JSON.parse(host.readStoreFile('data.json')!).campaigns[0].fiches.find((f: { id: number }) => f.id === id);
    expect(JSON.stringify(cached)).not.toContain('Registre 1902');

    // The header tells, and lists the change.
    expect(wrapper.find('.outbox-count').text()).toBe('1 modification(s) en attente');
    expect(button(wrapper, 'Envoyer maintenant').exists()).toBe(true);
    await wrapper.find('.outbox-count').trigger('click');
    const item = wrapper.find('.outbox-item');
    expect(item.text()).toContain(findFiche(id)!.label);
    expect(item.find('.outbox-fields').text()).toBe('Source, Récolement fait : Objet récolé');
    expect(item.find('.outbox-age').text()).toBe('à l’instant');

    // The statistics count the mark, and say it waits.
    expect(campaignStats(syncState.campaigns[0]!).recoles).toBe(recolesBefore + 1);
    await router.push('/campaign/1');
    await flushPromises();
    expect(wrapper.find('.stats-pending').text()).toBe("dont 1 en attente d'envoi");
    wrapper.unmount();
    mounted = undefined;

    // A restart, the server still out of reach: the start's replay keeps everything.
    const dataDir = host.dataDir;
    host.uninstall();
    resetState();
    host = installNodeHost({ dataDir, password: server.password });
    peers.host = host;
    host.writeStoreFile('config.json', JSON.stringify({ baseUrl: server.baseUrl, username: server.username }));
    const root = document.createElement('div');
    document.body.appendChild(root);
    const history = createMemoryHistory();
    app = await start(root, history);
    await sendOutbox();
    expect(outboxState.changes).toHaveLength(1);
    expect(outboxState.lastFailure).toMatch(/^Connexion impossible à /);
    // Closing now says what waits, and asks nothing.
    expect(window.quorvaleClosingNote!()).toBe("1 modification(s) en attente d'envoi : elles seront envoyées au prochain démarrage.");
    const leaving = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
    expect(confirmLeaving(leaving)).toBeUndefined();
    const router2 = app.config.globalProperties.$router;
    await router2.push(`/fiche/${id}`);
    await vi.waitFor(() => expect(root.querySelector('.save-bar')).not.toBeNull(), { timeout: 10000 });
    expect(root.querySelector('.save-bar')!.textContent).toContain("En attente d'envoi");
    const input = [...root.querySelectorAll('.field-row')].find((r) => r.querySelector('.field-label')!.textContent === 'Source')!.querySelector('input')!;
    expect(input.value).toBe('Registre 1902');
    expect(root.querySelector('.done-seg.active')!.textContent).toBe('Objet récolé');

    // The server back: "Envoyer maintenant" writes, reads back, and empties the outbox.
    server.faults.clear();
    const before = server.requests.length;
    (root.querySelector('.outbox-send') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(outboxState.changes).toHaveLength(0), { timeout: 10000 });
    await vi.waitFor(() => expect(outboxState.sending).toBe(false));
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Registre 1902' }]);
    expect(serverSubs(id, 'done')).toEqual([{ done: yesNoPair(125)!.oui }]);
    // Read first, each write read back: the findings before the mark.
    const kinds = server.requests.slice(before).map((request) => request.kind);
    expect(kinds.filter((kind) => kind !== 'login')).toEqual(['itemEdit', 'put', 'itemEdit', 'put', 'itemEdit']);
    expect(outboxFile().changes).toEqual([]);
    await flushPromises();
    expect(root.querySelector('.outbox-bar')).toBeNull();
    expect(window.quorvaleClosingNote!()).toBe('');
    expect(root.querySelector('.save-bar')!.textContent).not.toContain("En attente d'envoi");
    expect(input.value).toBe('Registre 1902');
  });

  // Only a server out of reach queues: a reply, even a refusal, is the server's answer.
  it.each<[string, Record<string, Fault>, boolean]>([
    ['every connection dropped', Object.fromEntries(endpointKinds.map((kind) => [kind, { reset: true }])), true],
    ['the sign-in dropped', { login: { reset: true } }, true],
    ['the write dropped', { put: { reset: true } }, true],
    // The save's first read is the record before the write; its read-back is the second.
    ['the read-back dropped after the write', { itemEdit: { reset: true, nth: 2 } }, true],
    ['a front answering 502 for the sign-in', { login: { proxy: 502 } }, true],
    ['a front answering 503 for the write', { put: { proxy: 503 } }, true],
    ['a front answering 504 for the read-back', { itemEdit: { proxy: 504, nth: 2 } }, true],
    ['an HTTP error status', { put: { status: 500 } }, false],
    ['the web service’s own 503', { put: { status: 503, body: '{"ok":false,"errors":["maintenance"]}', contentType: 'application/json' } }, false],
    ['the sign-in refused', { login: { status: 401 } }, false],
    ['a refused write', { put: { refuse: ['Access denied'], refuseKeepsValues: true } }, false],
  ])('a save and a done mark made through the model with %s: queued only when the server was not reached', async (_case, faults, queues) => {
    const id = await freshRecord(1);
    await ensureFicheReady(id);
    const model = buildFormModel(findFiche(id)!);
    model.source_type!.source_type = 'Registre du modèle';
    for (const [kind, fault] of Object.entries(faults)) server.faults.set(kind as (typeof endpointKinds)[number], fault);

    const save = saveFicheFields(id, model, ['source_type']);
    if (queues) await expect(save).resolves.toMatchObject({ queued: true, written: [] });
    else await expect(save).rejects.toThrow();
    // The bulk marking calls the done-mark write alone.
    const done = setDoneStatus(id, 'oui');
    if (queues) await expect(done).resolves.toEqual({ kind: 'queued' });
    else await expect(done).rejects.toThrow();

    expect(pendingChange(id) !== undefined).toBe(queues);
    expect(outboxFile().changes.length).toBe(queues ? 1 : 0);
    if (queues) {
      expect(pendingChange(id)).toMatchObject({
        fields: { source_type: { values: { source_type: 'Registre du modèle' }, base: [expect.objectContaining({ source_type: serverSource })] } },
        done: { value: 'oui', base: '' },
      });
      expect(campaignStats(syncState.campaigns[0]!).enAttente).toBe(1);
    }
  });

  // The host's own refusals are errors to show, at once: only a request that got no reply waits.
  it.each<[string, HostFailure, boolean]>([
    ['refused by the host', { kind: 'refused', message: 'url not allowed on the configured scope: https://ailleurs.example/' }, false],
    ['an argument the host refuses', { kind: 'argument', message: 'Argument « url » : texte attendu.' }, false],
    ['stopped', { kind: 'cancelled', message: 'requête annulée' }, false],
    ['not sent by the host', { kind: 'transport', message: 'error sending request for url (https://ailleurs.example/)' }, true],
  ])('a save and a done mark whose write is %s: queued only when no reply came', async (_case, failure, queues) => {
    const id = await freshRecord(1);
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    host.failCall = (name, args) => (name === 'http|fetch_whole' && args.method === 'PUT' ? failure : undefined);

    const shown = `Écriture de l'occurrence ${id} impossible (${failure.message}).`;
    await button(wrapper, 'Objet récolé').trigger('click');
    if (queues) await vi.waitFor(() => expect(pendingDoneMark(id)).toBe('oui'), { timeout: 10000 });
    else await vi.waitFor(() => expect(wrapper.find('.alert.err').text()).toBe(shown), { timeout: 10000 });
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await wrapper.find('.save-bar .btn').trigger('click');
    if (queues) {
      await vi.waitFor(() => expect(wrapper.find('.save-bar').text()).toContain("En attente d'envoi"), { timeout: 10000 });
    } else {
      await vi.waitFor(() => expect(wrapper.find('.save-failure').text()).toBe(shown), { timeout: 10000 });
      expect(wrapper.find('.save-bar').text()).not.toContain("En attente d'envoi");
      expect(wrapper.find('.done-seg.active').exists()).toBe(false);
      // What the user typed stays in the form, to be saved again.
      expect(sourceShown(wrapper)).toBe('Registre 1902');
    }
    expect(outboxFile().changes.length).toBe(queues ? 1 : 0);
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: serverSource }]);
  });
});

describe('the replay', () => {
  it('runs at start, every minute while changes wait, and after a successful refresh', async () => {
    const id = await freshRecord(2);
    await ensureFicheReady(id);
    const model = buildFormModel(findFiche(id)!);
    dropConnections();
    model.source_type!.source_type = 'Par la minuterie';
    await saveFicheFields(id, model, ['source_type']);
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const stop = startOutboxSender();
    try {
      // The start's replay: the server still out of reach.
      await sendOutbox();
      expect(pendingChange(id)).toBeDefined();
      server.faults.clear();
      vi.advanceTimersByTime(replayIntervalMs - 1);
      expect(outboxState.sending).toBe(false);
      vi.advanceTimersByTime(1);
      expect(outboxState.sending).toBe(true);
      await sendOutbox();
      expect(pendingChange(id)).toBeUndefined();
      expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Par la minuterie' }]);

      // Queued again; the next successful refresh sends it.
      dropConnections();
      await setDoneStatus(id, 'oui');
      expect(pendingDoneMark(id)).toBe('oui');
      server.faults.clear();
      await synchronize();
      await sendOutbox();
      expect(pendingChange(id)).toBeUndefined();
      expect(serverSubs(id, 'done')).toEqual([{ done: yesNoPair(125)!.oui }]);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it.each([
    ['Garder ma saisie', 'Ma saisie'],
    ['Garder la valeur du serveur', 'Saisie d’un collègue'],
  ])('a value changed on the server meanwhile is a conflict, shown side by side; "%s" settles it', async (choice, kept) => {
    const id = await freshRecord(2);
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    await queueSourceAndDone(wrapper, 'Ma saisie');
    const colleague = server.data.occurrences.get(id)!;
    colleague.attributes.source_type = [{ valueId: 800000 + id, locale: 'fr_FR', subs: { source_type: 'Saisie d’un collègue' } }];
    colleague.modifiedAt = Date.now();
    server.faults.clear();
    const before = server.requests.length;

    await button(wrapper, 'Envoyer maintenant').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.outbox-conflicts').exists()).toBe(true), { timeout: 10000 });
    await vi.waitFor(() => expect(outboxState.sending).toBe(false));
    const conflict = wrapper.find('.outbox-conflicts');
    expect(conflict.find('strong').text()).toBe('Conflit');
    expect(conflict.find('.conflict-label').text()).toBe('Source');
    expect(conflict.find('.conflict-server').text()).toBe('Saisie d’un collègue');
    expect(conflict.find('.conflict-pending').text()).toBe('Ma saisie');
    // Nothing written: the mark waits behind the finding.
    expect(putsSince(before)).toBe(0);
    expect(serverSubs(id, 'done')).toEqual([]);
    expect(wrapper.find('.save-bar').text()).not.toContain("En attente d'envoi");
    await wrapper.find('.outbox-count').trigger('click');
    expect(wrapper.find('.outbox-conflict').text()).toBe('Conflit : Source');
    // Automatic replays leave it to the user.
    await sendOutbox();
    expect(putsSince(before)).toBe(0);

    await button(conflict, choice).trigger('click');
    await vi.waitFor(() => expect(outboxState.changes).toHaveLength(0), { timeout: 10000 });
    await vi.waitFor(() => expect(outboxState.sending).toBe(false));
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: kept }]);
    expect(serverSubs(id, 'done')).toEqual([{ done: yesNoPair(125)!.oui }]);
    await flushPromises();
    expect(sourceShown(wrapper)).toBe(kept);
    expect(wrapper.find('.outbox-conflicts').exists()).toBe(false);
    expect(outboxFile().changes).toEqual([]);
  });

  it('a refusal is kept with the server’s reason, on the record and in the list, and not sent again on its own', async () => {
    const id = await freshRecord(0);
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    await queueSourceAndDone(wrapper, 'Registre refusé');
    server.faults.clear();
    const reason = `You do not have edit access for this item: ${id}`;
    server.faults.set('put', { refuse: [reason], refuseKeepsValues: true });
    const before = server.requests.length;

    await button(wrapper, 'Envoyer maintenant').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.outbox-refused').exists()).toBe(true), { timeout: 10000 });
    await vi.waitFor(() => expect(outboxState.sending).toBe(false));
    const expected = `Droits insuffisants : le serveur refuse la modification de cette fiche. Réponse du serveur : ${reason}`;
    expect(wrapper.find('.outbox-refused .outbox-refusal').text()).toBe(expected);
    await wrapper.find('.outbox-count').trigger('click');
    expect(wrapper.find('.outbox-item .outbox-refusal').text()).toBe(expected);
    expect(outboxFile().changes).toEqual([expect.objectContaining({ ficheId: id, refusal: expected })]);
    expect(putsSince(before)).toBe(1);
    expect(serverSubs(id, 'done')).toEqual([]);

    // The next automatic replay leaves it alone, even with the server accepting again.
    server.faults.clear();
    await sendOutbox();
    expect(putsSince(before)).toBe(1);
    expect(pendingChange(id)?.refusal).toBe(expected);
    expect(sourceShown(wrapper)).toBe('Registre refusé');
  });

  it('a refresh while changes wait: the views still show the queued values, and "data.json" the server’s', async () => {
    const id = await freshRecord(1);
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper, router } = mounted;
    await waitForForm(wrapper);
    await queueSourceAndDone(wrapper, 'Registre en attente');
    server.faults.clear();
    // The writes still fail; the reads work.
    server.faults.set('put', { reset: true });
    await synchronize();
    expect(syncState.error).toBe('');
    expect(findFiche(id)!.editAttributes).toBeUndefined();

    await router.push('/campaign/1');
    await flushPromises();
    expect(wrapper.find('.stats-pending').text()).toBe("dont 1 en attente d'envoi");
    const listed = wrapper.findAll('.fiche-row').find((r) => r.attributes('href')?.endsWith(`/fiche/${id}`));
    expect(listed!.find('.badge.ok').exists()).toBe(true);

    await router.push(`/fiche/${id}`);
    await waitForForm(wrapper);
    expect(sourceShown(wrapper)).toBe('Registre en attente');
    expect(wrapper.find('.done-seg.active').text()).toBe('Objet récolé');
    expect(wrapper.find('.save-bar').text()).toContain("En attente d'envoi");
    const cached = JSON.parse(host.readStoreFile('data.json')!).campaigns[0].fiches.find((f: { id: number }) => f.id === id);
    expect(JSON.stringify(cached)).not.toContain('Registre en attente');
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: serverSource }]);
  });
});
