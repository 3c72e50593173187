// The refresh of what changed against the sample server, whose clock runs at
// UTC−10: it must leave the cache a full refresh leaves, read only what
// changed, check once that the server reads the modification clause, and fall
// back to a full refresh wherever it cannot be trusted.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { watch } from 'vue';
import type { Fault } from '../../../tools/sample-providence/server';
import type { Occurrence } from '../../../tools/sample-providence/types';
import { putItemAttributes, signIn } from '../../client/webService';
import { findFiche, resetSyncState, syncState } from '../../model/cache';
import { forgetCacheStore, loadCache } from '../../model/cacheFile';
import { buildFormModel } from '../../model/formModel';
import { saveFicheFields } from '../../model/formWrites';
import { doneStatus } from '../../model/outbox';
import { clearLists } from '../../model/lists';
import { ensureFicheReady } from '../../model/loading';
import { fullRefreshIntervalMs } from '../../model/refreshRecord';
import { connectionSettings, copySettings } from '../../model/settings';
import { groupStats } from '../../model/stats';
import { refreshStoppedText, stopSynchronization, synchronize } from '../../model/sync';
import { useSampleServer } from './sampleSetup';

// As a Providence keeping its sessions in files: a token carrying two requests at once dies.
const ctx = useSampleServer({ sharedTokenRace: true });
const hour = 3600_000;
const day = 24 * hour;

const occurrences = () => [...ctx.server.data.occurrences.values()];
const campaignsOnServer = () => occurrences().filter((o) => o.type === 'campagne');
const recordsOnServer = () => occurrences().filter((o) => o.type === 'recolement');
const recordReads = () =>
  ctx.server.requests.filter((r) => r.kind === 'item').map((r) => Number(/\/id\/(\d+)\?/.exec(r.address)![1])).filter((id) => id > 100);
const clausesAsked = () =>
  ctx.server.requests.filter((r) => r.kind === 'find').map((r) => new URL(r.address, 'http://x').searchParams.get('q')!).filter((q) => q.includes('modified'));

// Each test starts from the museum as built: nothing changed since long before any refresh.
let pristine: Map<number, Occurrence>;
beforeEach(() => {
  pristine ??= new Map(occurrences().map((o) => [o.id, structuredClone(o)]));
  ctx.server.data.occurrences.clear();
  for (const [id, o] of pristine) ctx.server.data.occurrences.set(id, structuredClone(o));
});

/**
 * Makes the cached refresh look as if it had begun at 08:00 UTC today (or
 * yesterday, before that hour): 22:00 the day before on the server's clock.
 * Gives that time.
 */
function refreshBeganAt0800(): number {
  const now = Date.now();
  let began = Date.UTC(new Date(now).getUTCFullYear(), new Date(now).getUTCMonth(), new Date(now).getUTCDate(), 8);
  if (began > now) began -= day;
  const at = new Date(began).toISOString();
  syncState.lastRefresh = { ...syncState.lastRefresh!, startedAt: at, fullStartedAt: at };
  return began;
}

/** Another registrar's session, writing through the web services. */
async function otherRegistrar() {
  const settings = copySettings();
  const token = await signIn(settings);
  return (id: number, attributes: Record<string, unknown[]>) => putItemAttributes(settings, token, id, attributes);
}

const doneItem = (idno: 'oui' | 'non') => ctx.server.data.lists.get(125)!.items.find((item) => item.idno === idno)!.itemId;

/** The data file's text with the refresh's times (and its kind, given back apart) put aside. */
function fileApartFromTimes(): { text: string; kind: string } {
  const text = ctx.host.readStoreFile('data.json')!;
  const kind = /"kind": "(\w+)"/.exec(text)?.[1] ?? '';
  return {
    text: text.replace(/"(syncedAt|startedAt|fullStartedAt|endedAt)": "[^"]*"/g, '"$1": "…"').replace(/"kind": "\w+"/, '"kind": "…"'),
    kind,
  };
}

/** The cache file's calls to the host from now on: the records sent alone, and whether the campaigns went whole. */
function cacheSends(): { recordsAlone: unknown[][]; whole: () => number } {
  const recordsAlone: unknown[][] = [];
  let whole = 0;
  ctx.host.failCall = (name, args) => {
    if (name === 'store|set_at' && args.key === 'campaigns') recordsAlone.push((args.changes as { path: unknown[] }[]).map((change) => change.path));
    if (name === 'store|set_text' && args.key === 'campaigns' && args.last !== false) whole++;
    return undefined;
  };
  return { recordsAlone, whole: () => whole };
}

function seeded(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('a refresh of what changed', () => {
  it('after another registrar’s done mark reads that record again, not the others, and the overview counts the mark', async () => {
    await synchronize();
    expect(syncState.lastRefresh).toMatchObject({ kind: 'full', complete: true, user: ctx.server.username, endedAt: syncState.syncedAt });
    const opened = campaignsOnServer()[2]!.ficheIds[0]!;
    await ensureFicheReady(opened);
    const loaded = findFiche(opened)!;
    expect(loaded.object).toBeDefined();

    const target = recordsOnServer().find((o) => doneStatus(findFiche(o.id)!) !== 'oui' && o.id !== opened)!;
    const write = await otherRegistrar();
    await write(target.id, { done: [{ locale: 'fr_FR', done: doneItem('oui') }] });
    const counted = groupStats(syncState.campaigns).recoles;
    ctx.server.requests.length = 0;
    const sends = cacheSends();
    await synchronize();

    expect(recordReads()).toEqual([target.id]);
    // Of the campaigns, the file gets that record alone, in its place.
    const campaignIndex = syncState.campaigns.findIndex((c) => c.fiches.some((f) => f.id === target.id));
    const ficheIndex = syncState.campaigns[campaignIndex]!.fiches.findIndex((f) => f.id === target.id);
    expect(sends.recordsAlone).toEqual([[[campaignIndex, 'fiches', ficheIndex]]]);
    expect(sends.whole()).toBe(0);
    expect(doneStatus(findFiche(target.id)!)).toBe('oui');
    expect(groupStats(syncState.campaigns).recoles).toBe(counted + 1);
    // Unchanged, the record opened before keeps what it had loaded.
    expect(findFiche(opened)).toBe(loaded);
    expect(loaded.editAttributes).toBeDefined();
    expect(syncState.lastRefresh).toMatchObject({ kind: 'incremental', complete: true });
    expect(ctx.file().campaigns).toEqual(JSON.parse(JSON.stringify(syncState.campaigns)));
  });

  it.each([0x5eed, 0xbeef, 0x1234])('leaves the file a full refresh leaves, after random changes on the server (seed %i)', async (seed) => {
    const random = seeded(seed);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    await synchronize();
    const began = refreshBeganAt0800();
    // One hour after the refresh began, on the server's clock still the day before it (UTC−10):
    // a client asking for the changes since the start of its UTC day misses them.
    const changedAt = began + hour;
    const touched = new Set<Occurrence>();
    const touch = (o: Occurrence) => touched.add(o);

    const write = await otherRegistrar();
    const records = recordsOnServer();
    for (let n = 0; n < 4; n++) {
      const record = pick(records);
      await write(record.id, { remarques_etatActuel: [{ locale: 'fr_FR', remarques_etatActuel: `Revu ${seed}-${n}` }] });
      touch(record);
    }
    for (let n = 0; n < 3; n++) {
      const record = pick(records);
      await write(record.id, { done: [{ locale: 'fr_FR', done: doneItem(random() < 0.5 ? 'oui' : 'non') }] });
      touch(record);
    }
    const campaigns = campaignsOnServer();
    const [from, to, other] = [pick(campaigns), pick(campaigns), pick(campaigns)];
    // A record of one campaign also listed by another, and a new record added to one.
    const moved = pick(from.ficheIds);
    to.ficheIds.push(moved);
    touch(to);
    const model = ctx.server.data.occurrences.get(pick(other.ficheIds))!;
    const added: Occurrence = { ...structuredClone(model), id: 900 + Math.floor(random() * 90), idno: `REC.NEW.${seed}`, label: `Nouvelle fiche ${seed}` };
    ctx.server.data.occurrences.set(added.id, added);
    other.ficheIds.splice(Math.floor(random() * other.ficheIds.length), 0, added.id);
    touch(added);
    touch(other);
    // One record taken out of its campaign, one deleted.
    const outOf = pick(campaigns.filter((c) => c.ficheIds.length > 1));
    outOf.ficheIds.splice(Math.floor(random() * outOf.ficheIds.length), 1);
    touch(outOf);
    ctx.server.data.occurrences.delete(pick(records.filter((r) => r.id !== moved)).id);
    // A campaign's own fields, its name among them.
    const renamed = pick(campaigns);
    await write(renamed.id, { campagne_champs_c: [{ locale: 'fr_FR', campagne_champs: `Champs revus ${seed}`, campagne_champs_remarques: '' }] });
    renamed.label = `${renamed.label} (révisée)`;
    touch(renamed);
    for (const o of touched) o.modifiedAt = changedAt;

    ctx.server.requests.length = 0;
    await synchronize();
    const incremental = fileApartFromTimes();
    const reads = recordReads().length;
    await synchronize('full');
    const full = fileApartFromTimes();

    expect([incremental.kind, full.kind]).toEqual(['incremental', 'full']);
    expect(incremental.text).toBe(full.text);
    expect(reads).toBeLessThan(recordsOnServer().length / 2);
  });

  it('asks for the changes since the day before the last refresh began, in UTC', async () => {
    await synchronize();
    const began = refreshBeganAt0800();
    ctx.server.requests.length = 0;
    await synchronize();
    const dayBefore = new Date(began - day).toISOString().slice(0, 10);
    expect(clausesAsked()).toEqual([
      'ca_occurrences.type_id:recolement AND modified:"après 2999-12-31"',
      'ca_occurrences.type_id:recolement AND modified:"après 1970-01-01"',
      `ca_occurrences.type_id:recolement AND modified:"après ${dayBefore}"`,
    ]);
    // Once found understood, the clause is not checked again in the run.
    ctx.server.requests.length = 0;
    await synchronize();
    expect(clausesAsked()).toHaveLength(1);
  });

  it('reads the records the cache holds without detail, and says how many records it reads again', async () => {
    await synchronize();
    const [first, second] = campaignsOnServer()[0]!.ficheIds;
    const fiche = findFiche(first!)!;
    fiche.detailLoaded = false;
    delete fiche.attributes;
    ctx.server.data.occurrences.get(second!)!.modifiedAt = Date.now();
    const texts: string[] = [];
    const stop = watch(() => syncState.progress, (text) => texts.push(text), { flush: 'sync' });
    ctx.server.requests.length = 0;
    try {
      await synchronize();
    } finally {
      stop();
    }
    expect(recordReads().sort()).toEqual([first, second].sort());
    expect(findFiche(first!)!.detailLoaded).toBe(true);
    expect(texts.filter((t) => t.startsWith('Fiche modifiée 2/2 : '))).not.toEqual([]);
  });

  it('keeps the records read from the file after start-up until they are all in', async () => {
    await synchronize();
    const before = JSON.stringify(ctx.file().campaigns);
    // A new run: the records come in without their attributes, the rest after the first paint.
    forgetCacheStore();
    resetSyncState();
    clearLists();
    await loadCache();
    ctx.server.requests.length = 0;
    const sends = cacheSends();
    await synchronize();
    expect(syncState.lastRefresh?.kind).toBe('incremental');
    expect(recordReads()).toEqual([]);
    expect(JSON.stringify(ctx.file().campaigns)).toBe(before);
    // Nothing changed: nothing of the campaigns is sent again.
    expect([sends.recordsAlone, sends.whole()]).toEqual([[], 0]);
  });

  it('sends the campaigns whole when the host refuses the records alone, and the file is the one a full write gives', async () => {
    await synchronize();
    const changed = recordsOnServer().find((o) => doneStatus(findFiche(o.id)!) !== 'oui')!;
    const write = await otherRegistrar();
    await write(changed.id, { done: [{ locale: 'fr_FR', done: doneItem('oui') }] });
    const sends = cacheSends();
    const counting = ctx.host.failCall!;
    ctx.host.failCall = (name, args) => counting(name, args) ?? (name === 'store|set_at' ? { kind: 'store', message: 'Modification refusée.' } : undefined);
    await synchronize();
    expect(syncState.lastRefresh?.kind).toBe('incremental');
    expect([sends.recordsAlone.length, sends.whole()]).toEqual([1, 1]);
    expect(doneStatus(findFiche(changed.id)!)).toBe('oui');
    expect(ctx.file().campaigns).toEqual(JSON.parse(JSON.stringify(syncState.campaigns)));
    expect(syncState.error).toBe('');
  });

  it('writes to the file a record saved during it, as the server has it once the save has ended', async () => {
    await synchronize();
    const changed = recordsOnServer()[0]!;
    const saved = recordsOnServer().find((o) => o.id !== changed.id)!;
    await ensureFicheReady(saved.id);
    const model = buildFormModel(findFiche(saved.id)!);
    model.source_type!.source_type = 'Inventaire relu pendant la synchronisation';
    const write = await otherRegistrar();
    await write(changed.id, { remarques_etatActuel: [{ locale: 'fr_FR', remarques_etatActuel: 'Revu' }] });
    // The changed record's read keeps the refresh going while the registrar saves another.
    ctx.server.faults.set(new RegExp(`/id/${changed.id}\\?`), { latencyMs: 1500 });
    const sends = cacheSends();
    const running = synchronize();
    await vi.waitFor(() => expect(syncState.progress).toMatch(/^Campagne /), { timeout: 20000 });
    await saveFicheFields(saved.id, model, ['source_type']);
    expect(syncState.syncing).toBe(true);
    await running;

    expect(syncState.lastRefresh?.kind).toBe('incremental');
    expect(sends.recordsAlone.at(-1)).toHaveLength(2);
    expect(JSON.stringify(findFiche(saved.id)!.attributes?.source_type)).toContain('Inventaire relu pendant la synchronisation');
    expect(ctx.file().campaigns).toEqual(JSON.parse(JSON.stringify(syncState.campaigns)));
  });
});

describe('stopping a refresh of what changed', () => {
  it('"Arrêter" while it looks for the changes keeps the previous campaigns and file', async () => {
    await synchronize();
    const previous = syncState.campaigns;
    const file = ctx.host.readStoreFile('data.json');
    ctx.server.faults.set(/modified/, { hang: true });
    const running = synchronize();
    await vi.waitFor(() => expect(clausesAsked()).not.toEqual([]), { timeout: 10000 });
    stopSynchronization();
    await expect(running).rejects.toThrow(refreshStoppedText);
    expect(syncState.campaigns).toBe(previous);
    expect(ctx.host.readStoreFile('data.json')).toBe(file);
    // A stop says nothing about the server: the next refresh checks the clause and reads what changed.
    ctx.server.faults.clear();
    await synchronize();
    expect(syncState.lastRefresh?.kind).toBe('incremental');
  });
});

describe('when the server’s reading of the clause cannot be trusted', () => {
  const typeReply = async () => {
    const settings = copySettings();
    const token = await signIn(settings);
    const reply = await fetch(`${settings.baseUrl}/service.php/find/ca_occurrences?q=${encodeURIComponent('ca_occurrences.type_id:recolement')}&authToken=${token.value}`);
    return reply.text();
  };
  const json = (body: string): Fault => ({ body, contentType: 'application/json' });

  it.each<[string, () => Promise<Fault>]>([
    ['ignores it (every record found)', async () => json(await typeReply())],
    ['finds nothing with it (another language)', async () => json('{"ok":true,"total":0}')],
    ['refuses it', async () => json('{"ok":false,"errors":["Syntax error"]}')],
    ['fails on it (HTTP 500)', async () => ({ status: 500 })],
    ['answers it with no JSON', async () => ({ nonJson: true })],
  ])('a server that %s gets a full refresh, and no more checks for the run', async (_case, fault) => {
    await synchronize();
    ctx.server.faults.set(/modified/, await fault());
    ctx.server.requests.length = 0;
    await synchronize();
    expect(syncState.lastRefresh?.kind).toBe('full');
    expect(recordReads()).toHaveLength(recordsOnServer().length);
    expect(syncState.error).toBe('');
    ctx.server.faults.clear();
    ctx.server.requests.length = 0;
    await synchronize();
    expect([syncState.lastRefresh?.kind, clausesAsked()]).toEqual(['full', []]);
  });

  it('leaves the cache as it was when the changes’ search fails after the check', async () => {
    await synchronize();
    const file = ctx.host.readStoreFile('data.json');
    const previous = syncState.campaigns;
    ctx.server.faults.set(/modified%3A%22apr%C3%A8s\+(?!2999|1970)/, { nonJson: true });
    await expect(synchronize()).rejects.toThrow(/JSON/);
    expect(syncState.campaigns).toBe(previous);
    expect(ctx.host.readStoreFile('data.json')).toBe(file);
  });
});

describe('a full refresh instead', () => {
  it.each<[string, () => void]>([
    ['asked for ("Tout resynchroniser")', () => undefined],
    ['the last full one began more than seven days ago', () => {
      const at = new Date(Date.now() - fullRefreshIntervalMs - hour).toISOString();
      syncState.lastRefresh = { ...syncState.lastRefresh!, fullStartedAt: at, startedAt: new Date().toISOString() };
    }],
    ['another user name', () => { syncState.lastRefresh = { ...syncState.lastRefresh!, user: 'collegue' }; }],
    ['another server', () => { syncState.lastRefresh = { ...syncState.lastRefresh!, server: 'https://autre.example/gestion2' }; }],
    ['a file without the refresh’s record (an earlier version)', () => { syncState.lastRefresh = null; }],
    ['campaigns written since by an earlier version', () => { syncState.syncedAt = new Date().toISOString(); }],
    ['a refresh that began after the clock’s time', () => { syncState.lastRefresh = { ...syncState.lastRefresh!, startedAt: new Date(Date.now() + day).toISOString() }; }],
  ])('when %s', async (name, arrange) => {
    await synchronize();
    arrange();
    ctx.server.requests.length = 0;
    await synchronize(name.startsWith('asked') ? 'full' : 'auto');
    expect([syncState.lastRefresh?.kind, clausesAsked()]).toEqual(['full', []]);
    expect(recordReads()).toHaveLength(recordsOnServer().length);
    expect(syncState.lastRefresh).toMatchObject({ server: ctx.server.baseUrl, user: connectionSettings.username, endedAt: syncState.syncedAt });
  });

  it('but not for a server address that differs only by its trailing "/"', async () => {
    await synchronize();
    connectionSettings.baseUrl = `${ctx.server.baseUrl}//`;
    ctx.server.requests.length = 0;
    await synchronize();
    expect(syncState.lastRefresh?.kind).toBe('incremental');
  });

  it('keeps the start of the last full refresh through the incremental ones', async () => {
    await synchronize();
    const full = syncState.lastRefresh!.fullStartedAt;
    await synchronize();
    expect(syncState.lastRefresh).toMatchObject({ kind: 'incremental', fullStartedAt: full });
    expect(syncState.lastRefresh!.startedAt > full).toBe(true);
    expect(ctx.file().lastRefresh).toEqual(JSON.parse(JSON.stringify(syncState.lastRefresh)));
  });
});
