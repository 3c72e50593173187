// The local files never fail silently: a failed write of "data.json" or of
// "outbox.json" is shown at once and written again at the next change; a
// change whose outbox write failed stays in the form as unsaved edits. And a
// server text cut in the middle of an emoji is cached, saved and read back
// like any other.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';
import { findFiche, syncState } from '../../model/cache';
import { forgetCacheStore, loadCache, wholeCacheRead } from '../../model/cacheFile';
import { hasUnsavedEdits } from '../../model/ficheEditor';
import { pendingChange } from '../../model/outbox';
import { synchronize } from '../../model/sync';
import { endpointKinds } from '../../../tools/sample-providence/faults';
import type { SampleServer } from '../../../tools/sample-providence/server';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import { fieldRow as row } from '../support/fieldRow';
import { mountAt, resetState, useSyncedSampleServer, type Mounted } from './harness';

const peers = useSyncedSampleServer();
let server: SampleServer;
let host: NodeHost;
let mounted: Mounted | undefined;

beforeEach(() => {
  ({ server, host } = peers);
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = undefined;
  document.body.innerHTML = '';
});

function failSavesOf(file: string): void {
  host.beforeSave = (name) => {
    if (name === file) throw new Error('No space left on device');
  };
}

function alerts(wrapper: VueWrapper): string[] {
  return wrapper.findAll('.file-write-failure').map((alert) => alert.text());
}

const cacheAlert = "Le cache local n'a pas pu être enregistré : No space left on device.";
const outboxAlert = "Les modifications en attente d'envoi n'ont pas pu être enregistrées : No space left on device.";

describe('a failed write of a local file', () => {
  it('shows a failed cache write at once, and clears it once the next change is written', async () => {
    mounted = await mountAt('/');
    const { wrapper } = mounted;
    const fiche = syncState.campaigns[0]!.fiches[0]!;
    server.data.occurrences.get(fiche.id)!.label = 'Renommée pendant la panne';
    failSavesOf('data.json');
    await synchronize('full').catch(() => undefined);
    await vi.waitFor(() => expect(alerts(wrapper)).toEqual([cacheAlert]));
    expect(wrapper.find('.file-write-failure').attributes('role')).toBe('alert');
    expect(host.readStoreFile('data.json')).not.toContain('Renommée pendant la panne');

    host.beforeSave = undefined;
    await synchronize('full');
    await vi.waitFor(() => expect(alerts(wrapper)).toEqual([]));
    expect(host.readStoreFile('data.json')).toContain('Renommée pendant la panne');
  });

  it('keeps a change whose outbox write failed in the form as unsaved edits, with the reason', async () => {
    const id = syncState.campaigns[0]!.fiches[0]!.id;
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });
    for (const kind of endpointKinds) server.faults.set(kind, { reset: true });
    failSavesOf('outbox.json');

    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.save-failure').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.save-failure').text()).toBe("Modification non mise en attente d'envoi : No space left on device");
    expect(wrapper.find('.save-bar').text()).not.toContain("En attente d'envoi");
    expect((row(wrapper, 'Source').find('input').element as HTMLInputElement).value).toBe('Registre 1902');
    expect(hasUnsavedEdits()).toBe(true);
    expect(pendingChange(id)).toBeUndefined();
    expect(alerts(wrapper)).toEqual([outboxAlert]);

    // The next save writes the outbox again.
    host.beforeSave = undefined;
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.save-bar').text()).toContain("En attente d'envoi"), { timeout: 10000 });
    expect(wrapper.find('.save-failure').exists()).toBe(false);
    expect(alerts(wrapper)).toEqual([]);
    expect(hasUnsavedEdits()).toBe(false);
    expect(pendingChange(id)?.fields.source_type?.values).toEqual({ source_type: 'Registre 1902' });
  });
});

describe('a server text cut in the middle of an emoji', () => {
  const labels = [
    ['a lone high surrogate', 'Vase \ud83d'],
    ['a lone low surrogate', '\ude00 vase'],
    ['a reversed pair', 'Vase \ude00\ud83d'],
    ['a whole emoji', 'Vase \ud83d\ude00'],
  ] as const;

  it.each(labels)('refreshes, saves and restarts with %s', async (_what, label) => {
    const id = syncState.campaigns[0]!.fiches[0]!.id;
    server.data.occurrences.get(id)!.label = label;
    await synchronize('full');
    expect(findFiche(id)!.label).toBe(label);
    expect(JSON.parse(host.readStoreFile('data.json')!).campaigns[0].fiches[0].label).toBe(label);

    // The next run reads the file back.
    const dataDir = host.dataDir;
    host.uninstall();
    resetState();
    peers.host = installNodeHost({ dataDir });
    forgetCacheStore();
    await loadCache();
    await wholeCacheRead();
    expect(findFiche(id)!.label).toBe(label);
  });
});
