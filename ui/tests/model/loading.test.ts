import { describe, expect, it, vi } from 'vitest';
import { connectionSettings } from '../../model/settings';
import { findFiche, syncState } from '../../model/cache';
import { cachedThumbnails, ensureFicheReady, loadFicheDetail, prefetchObjects } from '../../model/loading';
import { hasLists, setListOptions } from '../../model/lists';
import { preloadListIds } from '../../model/schema';
import { cacheListed, ficheIdsOnServer, useSampleServer } from './sampleSetup';

const ctx = useSampleServer();
const kinds = () => ctx.server.requests.map((r) => r.kind);
const objectIdOf = (id: number) => ctx.server.data.occurrences.get(id)!.objectId!;

describe('loading a record on demand', () => {
  it('loads the detail once, with the edit attributes, and writes the file', async () => {
    const [id] = ficheIdsOnServer(ctx);
    cacheListed(ctx, [id!]);
    syncState.error = 'ancienne';
    const loading = loadFicheDetail(id!);
    expect(syncState.loadingFiche).toBe(true);
    const fiche = await loading;
    expect(fiche).toBe(findFiche(id!));
    expect([fiche!.detailLoaded, fiche!.objectId, fiche!.editAttributes !== undefined]).toEqual([true, objectIdOf(id!), true]);
    expect([syncState.loadingFiche, syncState.error, ctx.saves()]).toEqual([false, '', 1]);
    ctx.server.requests.length = 0;
    await loadFicheDetail(id!);
    expect(ctx.server.requests).toEqual([]);
  });

  it('does nothing for an unknown record', async () => {
    syncState.error = 'inchangée';
    expect(await loadFicheDetail(424242)).toBeUndefined();
    await ensureFicheReady(424242);
    expect([syncState.error, ctx.server.requests]).toEqual(['inchangée', []]);
  });

  it('reports a failed item read in error', async () => {
    const id = ficheIdsOnServer(ctx)[1]!;
    cacheListed(ctx, [id]);
    ctx.server.faults.set('item', { status: 500 });
    await expect(loadFicheDetail(id)).rejects.toThrow(`Lecture de l'occurrence ${id} en échec (HTTP 500).`);
    expect([syncState.error, syncState.loadingFiche, findFiche(id)!.detailLoaded]).toEqual([
      `Lecture de l'occurrence ${id} en échec (HTTP 500).`, false, false,
    ]);
  });

  it('drops a failed edit read in the detail load, and raises it when making the record ready', async () => {
    const id = ficheIdsOnServer(ctx)[2]!;
    cacheListed(ctx, [id]);
    ctx.server.faults.set('itemEdit', { status: 500 });
    await loadFicheDetail(id);
    expect(findFiche(id)!.editAttributes).toBeUndefined();
    await expect(ensureFicheReady(id)).rejects.toThrow(`Lecture (edit) de l'occurrence ${id} en échec (HTTP 500).`);
    expect(syncState.error).toBe('');
  });

  it('fetches what editing needs, then nothing at all once ready', async () => {
    const id = ficheIdsOnServer(ctx)[3]!;
    cacheListed(ctx, [id], { detailLoaded: true, objectId: objectIdOf(id) });
    await ensureFicheReady(id);
    const fiche = findFiche(id)!;
    expect(fiche.editAttributes).toBeDefined();
    expect(fiche.object!.media.length).toBeGreaterThan(0);
    expect(fiche.object!.thumbDataUrl).toMatch(/^data:image\/png;base64,/);
    expect(hasLists(preloadListIds())).toBe(true);
    ctx.server.requests.length = 0;
    await ensureFicheReady(id);
    expect(ctx.server.requests).toEqual([]);

    // An object stored without its images is read again.
    delete (fiche.object as { media?: unknown }).media;
    await ensureFicheReady(id);
    expect(kinds().filter((k) => k !== 'image')).toEqual(['login', 'object']);
  });

  it('completes quietly when the sign-in fails for a record that has its edit attributes', async () => {
    const id = ficheIdsOnServer(ctx)[4]!;
    cacheListed(ctx, [id], { detailLoaded: true, editAttributes: {} });
    for (const listId of preloadListIds().slice(1)) setListOptions(listId, []);
    connectionSettings.password = 'mauvais';
    await expect(ensureFicheReady(id)).resolves.toBeUndefined();
    expect(kinds()).toEqual(['login']);
  });
});

describe('prefetching objects', () => {
  it('writes the file after every fifth object and at the end, and is single-entry', async () => {
    const ids = ficheIdsOnServer(ctx).slice(10, 22);
    cacheListed(ctx, ids);
    for (const fiche of syncState.campaigns[0]!.fiches) fiche.objectId = objectIdOf(fiche.id);
    const first = prefetchObjects();
    await prefetchObjects();
    await first;
    expect(ctx.saves()).toBe(3);
    expect(kinds().filter((k) => k === 'login')).toHaveLength(1);
    expect(syncState.campaigns[0]!.fiches.every((f) => f.object !== undefined)).toBe(true);
    expect(cachedThumbnails()).toHaveLength(12);

    ctx.server.requests.length = 0;
    await prefetchObjects();
    expect(ctx.server.requests).toEqual([]);
  });

  it('goes on reading objects while an intermediate write is under way, and ends with the final state', async () => {
    const ids = ficheIdsOnServer(ctx).slice(40, 52);
    cacheListed(ctx, ids);
    for (const fiche of syncState.campaigns[0]!.fiches) fiche.objectId = objectIdOf(fiche.id);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let blocked = 0;
    ctx.host.beforeSave = () => (blocked++ === 0 ? held : undefined);
    let done = false;
    const prefetch = prefetchObjects().then(() => (done = true));
    try {
      // The write started at the fifth record is held: every read still happens.
      await vi.waitFor(() => expect(kinds().filter((k) => k === 'object')).toHaveLength(12));
      // The server has answered every read; the page takes the last answers a moment later.
      await vi.waitFor(() => expect(syncState.campaigns[0]!.fiches.every((f) => f.object !== undefined)).toBe(true));
      expect([ctx.saves(), done]).toEqual([0, false]);
    } finally {
      release();
      await prefetch;
    }
    // The held write, then one more for the checkpoint at the tenth record and the end.
    expect(ctx.saves()).toBe(2);
    const stored = (ctx.file().campaigns as { fiches: { object?: unknown }[] }[])[0]!.fiches;
    expect(stored.every((f) => f.object !== undefined)).toBe(true);
  });

  it('ends at the next checkpoint when an intermediate write fails, without raising', async () => {
    const ids = ficheIdsOnServer(ctx).slice(60, 72);
    cacheListed(ctx, ids);
    for (const fiche of syncState.campaigns[0]!.fiches) fiche.objectId = objectIdOf(fiche.id);
    let calls = 0;
    ctx.host.beforeSave = () => {
      if (calls++ === 0) throw new Error('disque plein');
    };
    const unhandled: unknown[] = [];
    const record = (reason: unknown): void => void unhandled.push(reason);
    process.on('unhandledRejection', record);
    try {
      await expect(prefetchObjects()).resolves.toBeUndefined();
      await new Promise((resolve) => setTimeout(resolve, 0));
    } finally {
      process.off('unhandledRejection', record);
    }
    expect(unhandled).toEqual([]);
    expect(kinds().filter((k) => k === 'object')).toHaveLength(10);
    expect([calls, ctx.saves()]).toEqual([1, 0]);
    expect(syncState.campaigns[0]!.fiches.map((f) => f.object !== undefined)).toEqual([...Array(10).fill(true), false, false]);

    // The flag is clear: the next prefetch loads the two left and writes the file.
    ctx.server.requests.length = 0;
    await prefetchObjects();
    expect([kinds().filter((k) => k === 'object').length, ctx.saves()]).toEqual([2, 1]);
  });

  it('retries a failed object read at the next prefetch and never raises', async () => {
    const ids = ficheIdsOnServer(ctx).slice(30, 33);
    cacheListed(ctx, ids);
    for (const fiche of syncState.campaigns[0]!.fiches) fiche.objectId = objectIdOf(fiche.id);
    const failing = objectIdOf(ids[1]!);
    ctx.server.faults.set(new RegExp(`ca_objects\\?id=${failing}&`), { status: 500 });
    await prefetchObjects();
    expect(syncState.campaigns[0]!.fiches.map((f) => f.object !== undefined)).toEqual([true, false, true]);
    ctx.server.faults.clear();
    ctx.server.requests.length = 0;
    await prefetchObjects();
    expect(ctx.server.requests.filter((r) => r.kind === 'object').map((r) => r.address)).toEqual([
      expect.stringContaining(`id=${failing}&`),
    ]);
    connectionSettings.password = 'mauvais';
    syncState.campaigns[0]!.fiches[0]!.object = undefined;
    await expect(prefetchObjects()).resolves.toBeUndefined();
  });
});
