// The refresh: replaces the cached campaigns with what the server holds,
// reloading the value lists the form needs. When the cache holds a recent
// complete refresh of the same server and user, only the check records changed
// since (and those the campaigns now list differently) are read again; the
// others stay as cached. Item reads run a few at a time; the user can stop a
// refresh; a refresh of settings replaced meanwhile keeps nothing; writes made
// during a refresh are read again before it ends.
import { onScopeDispose, readonly, ref, toRaw, watch, type Ref } from 'vue';
import { stopRequests } from '../host/http';
import { isTransportFailure } from '../client/caError';
import type { ConnectionSettings } from '../client/records';
import { trimTrailingSlashes } from '../client/text';
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, findOccurrencesChangedSince, getItem, type OccurrenceHit } from '../client/webService';
import type { Campaign, Fiche } from './cache';
import { applyFicheDetail, buildCampaign } from './builders';
import { syncState } from './cache';
import { persistCache, wholeCacheRead, type CacheWriteScope } from './cacheFile';
import { changesSinceDay, endedRefresh, serverKey, type RefreshKind, type RefreshRecord } from './refreshRecord';
import { runShowingFailure } from './failure';
import { laneLimit, openLanePool, runInLanes, type Lane, type LanePool } from './lanes';
import { clearLists, hasLists, listEntries, preloadLists, restoreLists } from './lists';
import { preloadListIds } from './schema';
import { connectionSettings, copySettings, openSession } from './settings';

/** Item reads (campaigns, check records) of a refresh under way at once, each lane signed in on its own. */
export const refreshReadLimit = laneLimit;

/** The error a refresh stopped by the user ends with. */
export const refreshStoppedText = 'Synchronisation interrompue.';

/** The shown progress text changes at most this often, however fast the reads end. */
const progressIntervalMs = 100;

/** "auto": only what changed when the cache allows it; "full": every record read again. */
export type RefreshMode = 'auto' | 'full';

interface RefreshRun {
  /** The settings the run started with; it keeps its result only while they are still the current ones. */
  settings: ConnectionSettings;
  mode: RefreshMode;
  /** ISO 8601, UTC. */
  startedAt: string;
  /** The host stops every request of the run by this key. */
  cancelKey: string;
  stopped: boolean;
  /** Writes to records made while the run reads: their ids, and the writes still under way. */
  writtenIds: Set<number>;
  writes: Set<Promise<unknown>>;
  ended: Promise<void>;
}

let current: RefreshRun | undefined;
let runCount = 0;

/** The refresh under way; a run counts while the shared state says so (a reset of the state forgets it). */
function runningRefresh(): RefreshRun | undefined {
  return syncState.syncing ? current : undefined;
}

/** Whether a refresh made with `settings` reads the same data as the current settings would. */
function sameServer(settings: ConnectionSettings): boolean {
  return (
    trimTrailingSlashes(settings.baseUrl) === trimTrailingSlashes(connectionSettings.baseUrl) &&
    settings.username === connectionSettings.username
  );
}

class Superseded extends Error {}

function checkRun(run: RefreshRun): void {
  if (run.stopped) throw new Error(refreshStoppedText);
  if (!sameServer(run.settings)) throw new Superseded();
}

/**
 * Runs `read` for the indexes 0 to count - 1 over the run's lanes, calling
 * `done` as each ends. A failure stops the starting of new reads, lets the
 * others end, and is raised; so is a stop of the run.
 */
async function readBounded(
  run: RefreshRun,
  pool: LanePool,
  count: number,
  read: (lane: Lane, index: number) => Promise<void>,
  done: (index: number) => void,
): Promise<void> {
  let failure: { error: unknown } | undefined;
  try {
    await runInLanes(
      pool,
      count,
      async (lane, index) => {
        await read(lane, index);
        done(index);
      },
      () => run.stopped,
    );
  } catch (error) {
    failure = { error };
  }
  checkRun(run);
  if (failure) throw failure.error;
}

/** Reads again the records written while the run read, once those writes have ended. */
async function rereadWritten(run: RefreshRun, pool: LanePool, fiches: readonly Fiche[]): Promise<void> {
  const { settings } = pool;
  const reread = new Set<number>();
  for (;;) {
    await Promise.allSettled([...run.writes]);
    const ids = [...run.writtenIds].filter((id) => !reread.has(id));
    if (ids.length === 0 && run.writes.size === 0) return;
    for (const id of ids) {
      reread.add(id);
      try {
        const item = await pool.run((lane) => lane.read((token) => getItem(settings, token, id)));
        for (const fiche of fiches) if (fiche.id === id) applyFicheDetail(fiche, item);
      } catch {
        // The copy read by the refresh stays: a failed record read is dropped.
      }
      checkRun(run);
    }
  }
}

// Servers whose search was found, in this run, to read the modification
// clause (`understoodServers`) or not (`refusedServers`: their refreshes stay full).
const understoodServers = new Set<string>();
const refusedServers = new Set<string>();

/** Forgets what was found about the servers' searches, as at the start of a new run. */
export function forgetClauseChecks(): void {
  understoodServers.clear();
  refusedServers.clear();
}

// Days no record can have been changed after, and every record was changed after.
const dayAfterAll = '2999-12-31';
const dayBeforeAll = '1970-01-01';

/** The two searches that tell whether a server reads the modification clause. */
interface ClauseCheck {
  /** With a day to come. */
  none: Promise<readonly unknown[]>;
  /** With a day long past. */
  all: Promise<readonly unknown[]>;
}

/**
 * Whether the server reads the modification clause: with it, a day to come
 * finds nothing and a day long past finds every record. A server that ignores
 * a clause it cannot read finds everything for both; another language finds
 * nothing for both. A reply it cannot give counts as not understood; no reply
 * at all (or a stop) ends the refresh.
 */
async function readsModificationClause(run: RefreshRun, check: ClauseCheck, recordCount: number): Promise<boolean> {
  try {
    if ((await check.none).length > 0) return false;
    return (await check.all).length === recordCount;
  } catch (error) {
    if (run.stopped || isTransportFailure(error)) throw error;
    return false;
  } finally {
    checkRun(run);
  }
}

/** The day from which changes are read, when this refresh may read only those; else nothing. */
function changesDay(run: RefreshRun): string | undefined {
  if (run.mode === 'full' || refusedServers.has(serverKey(run.settings))) return undefined;
  return changesSinceDay(syncState.lastRefresh, run.settings, syncState.syncedAt, Date.now());
}

/** What an incremental refresh starts from: the day of its changes, and the cache and record it keeps from. */
interface Baseline {
  day: string;
  campaigns: readonly Campaign[];
  record: RefreshRecord | null;
}

/** The baseline, once the whole cache file is in (its records are kept as they are); nothing for a full refresh. */
async function baseline(run: RefreshRun): Promise<Baseline | undefined> {
  if (changesDay(run) === undefined) return undefined;
  await wholeCacheRead();
  checkRun(run);
  // Taken together, after the wait: the cache the record speaks of.
  const day = changesDay(run);
  // The records themselves, not the views' proxies of them: the new campaigns hold them as a full refresh holds its own.
  return day === undefined ? undefined : { day, campaigns: toRaw(syncState.campaigns), record: syncState.lastRefresh };
}

function pushTo<T>(map: Map<number, T[]>, key: number, value: T): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/** The campaign ids that list each record, in campaign order, repeats kept. */
function listings(campaigns: readonly Campaign[]): Map<number, string> {
  const byRecord = new Map<number, number[]>();
  for (const campaign of campaigns) for (const fiche of campaign.fiches) pushTo(byRecord, fiche.id, campaign.id);
  return new Map([...byRecord].map(([id, ids]) => [id, ids.join(',')]));
}

/**
 * Puts the cached copies into the new campaigns wherever a record need not be
 * read again, and gives the records that must be: those changed on the
 * server, those the cache lacks or holds without detail, and those whose
 * links to the campaigns changed (a record added to or removed from a
 * campaign, a campaign renamed), which a record's detail shows.
 */
function keepUnchanged(previous: readonly Campaign[], campaigns: Campaign[], changed: ReadonlySet<number>, kept: Set<Fiche>): Fiche[] {
  const copies = new Map<number, Fiche[]>();
  for (const campaign of previous) {
    for (const fiche of campaign.fiches) if (fiche.detailLoaded) pushTo(copies, fiche.id, fiche);
  }
  const before = listings(previous);
  const now = listings(campaigns);
  const reread = new Set(changed);
  for (const [id, listed] of now) if (before.get(id) !== listed) reread.add(id);
  for (const campaign of campaigns) {
    const old = previous.find((c) => c.id === campaign.id);
    if (old && (old.label !== campaign.label || old.idno !== campaign.idno)) for (const fiche of campaign.fiches) reread.add(fiche.id);
  }
  const used = new Set<Fiche>();
  const toRead: Fiche[] = [];
  for (const campaign of campaigns) {
    campaign.fiches = campaign.fiches.map((fiche) => {
      const cached = copies.get(fiche.id);
      if (reread.has(fiche.id) || !cached) {
        toRead.push(fiche);
        return fiche;
      }
      // Each listing is a record of its own, as a full refresh makes it.
      const copy = cached.find((c) => !used.has(c));
      if (copy) {
        used.add(copy);
        kept.add(copy);
        return copy;
      }
      return structuredClone(toRaw(cached[0]!));
    });
  }
  return toRead;
}

/** A promise awaited later, maybe never: its failure is not reported as unhandled meanwhile. */
function awaitedLater<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => undefined);
  return promise;
}

async function refresh(run: RefreshRun): Promise<void> {
  let base = await baseline(run);

  syncState.progress = 'Authentification…';
  const pool = openLanePool(await openSession(run.cancelKey), refreshReadLimit);
  const { settings } = pool;
  checkRun(run);

  // The searches, the check of the modification clause and the value lists
  // do not wait for one another: they share the lanes, the searches first,
  // so that the reads they lead to start early.
  const key = serverKey(settings);
  const find = (type: string, changedSince?: string): Promise<OccurrenceHit[]> =>
    awaitedLater(
      pool.run((lane) =>
        lane.read((token) =>
          changedSince === undefined ? findOccurrencesByType(settings, token, type) : findOccurrencesChangedSince(settings, token, type, changedSince),
        ),
      ),
    );
  const campaignFind = find(campaignTypeCode);
  const ficheFind = find(ficheTypeCode);
  const clauseCheck: ClauseCheck | undefined =
    base !== undefined && !understoodServers.has(key) ? { none: find(ficheTypeCode, dayAfterAll), all: find(ficheTypeCode, dayBeforeAll) } : undefined;
  const changedFind = base === undefined ? undefined : find(ficheTypeCode, base.day);
  syncState.progress = 'Chargement des listes…';
  clearLists();
  // The lists are needed only at the end: the reads the searches lead to go first.
  const listsRead = preloadLists(pool, preloadListIds(), 'background');
  // Reads started ahead of the step that uses them, by record id; none starts once the run has failed.
  const readAhead = new Map<number, Promise<unknown>>();
  const aheadUsed = new Set<number>();
  let abandoned = false;
  let writeScope: CacheWriteScope = 'everything';
  try {
    syncState.progress = 'Recherche des campagnes…';
    const campaignHits = await campaignFind;
    checkRun(run);

    syncState.progress = 'Recherche des fiches de récolement…';
    const ficheHits = await ficheFind;
    checkRun(run);
    const ficheIds = new Set(ficheHits.map((hit) => hit.id));

    // The records changed since the day before the last refresh began, once the
    // server is known to read the clause; a server that does not gets a full refresh.
    let changed: Set<number> | undefined;
    if (base !== undefined && clauseCheck !== undefined) {
      syncState.progress = 'Recherche des fiches modifiées…';
      if (await readsModificationClause(run, clauseCheck, ficheIds.size)) {
        // With no record at all the check proves nothing: it is made again next time.
        if (ficheIds.size > 0) understoodServers.add(key);
      } else {
        refusedServers.add(key);
        base = undefined;
      }
    }
    if (base !== undefined && changedFind !== undefined) {
      syncState.progress = 'Recherche des fiches modifiées…';
      const hits = await changedFind;
      checkRun(run);
      changed = new Set(hits.map((hit) => hit.id).filter((id) => ficheIds.has(id)));
      // The changed records are read beside the campaigns, not after them.
      for (const id of changed) {
        readAhead.set(
          id,
          awaitedLater(
            pool.run(async (lane) => {
              if (abandoned) throw new Error(refreshStoppedText);
              return lane.read((token) => getItem(settings, token, id));
            }),
          ),
        );
      }
    }

    // Built apart from the shown state, which keeps the previous campaigns until the end;
    // each read fills its own place, so the order is the server's whatever the order of the answers.
    const campaigns: Campaign[] = new Array<Campaign>(campaignHits.length);
    let campaignsRead = 0;
    await readBounded(
      run,
      pool,
      campaignHits.length,
      async (lane, index) => {
        const hit = campaignHits[index]!;
        campaigns[index] = buildCampaign(hit.id, hit.idno, hit.label, await lane.read((token) => getItem(settings, token, hit.id)), ficheIds);
      },
      (index) => {
        syncState.progress = `Campagne ${++campaignsRead}/${campaignHits.length} : ${campaignHits[index]!.label}`;
      },
    );

    // A record listed by two campaigns is two copies, each read.
    const kind: RefreshKind = changed ? 'incremental' : 'full';
    // The cached records put back as they are: the cache file keeps them as it has them.
    const kept = new Set<Fiche>();
    const toRead = changed && base ? keepUnchanged(base.campaigns, campaigns, changed, kept) : campaigns.flatMap((campaign) => campaign.fiches);
    const step = kind === 'incremental' ? 'Fiche modifiée' : 'Fiche';
    if (kind === 'incremental' && toRead.length === 0) syncState.progress = 'Aucune fiche modifiée';
    let fichesRead = 0;
    const readDone = (fiche: Fiche): void => {
      syncState.progress = `${step} ${++fichesRead}/${toRead.length} : ${fiche.label}`;
    };
    const applyRead = async (fiche: Fiche, read: Promise<unknown>): Promise<void> => {
      try {
        applyFicheDetail(fiche, await read);
      } catch (error) {
        // One unreadable record does not stop the refresh; it stays without detail.
        if (run.stopped) throw error;
      }
    };
    // A read started ahead serves the record's first copy; the others are read now.
    const rest: Fiche[] = [];
    const served: Promise<void>[] = [];
    for (const fiche of toRead) {
      const ahead = readAhead.get(fiche.id);
      if (ahead && !aheadUsed.has(fiche.id)) {
        aheadUsed.add(fiche.id);
        served.push(applyRead(fiche, ahead).then(() => readDone(fiche)));
      } else {
        rest.push(fiche);
      }
    }
    const servedAll = awaitedLater(Promise.all(served));
    await readBounded(
      run,
      pool,
      rest.length,
      (lane, index) => applyRead(rest[index]!, lane.read((token) => getItem(settings, token, rest[index]!.id))),
      (index) => readDone(rest[index]!),
    );
    await servedAll;
    checkRun(run);

    if (!hasLists(preloadListIds())) syncState.progress = 'Chargement des listes…';
    await listsRead;
    checkRun(run);
    await rereadWritten(run, pool, campaigns.flatMap((campaign) => campaign.fiches));
    checkRun(run);
    syncState.campaigns = campaigns;
    syncState.syncedAt = new Date().toISOString();
    syncState.lastRefresh = endedRefresh(base?.record ?? null, settings, kind, run.startedAt, syncState.syncedAt);
    // Of the campaigns, a refresh of what changed writes only the records it read.
    const records = campaigns.flatMap((campaign) => campaign.fiches).filter((fiche) => !kept.has(fiche) || run.writtenIds.has(fiche.id));
    writeScope = kind === 'incremental' ? { records: new Set(records) } : 'everything';
  } finally {
    // Nothing of the run goes on after it: the lists it set end before the caller puts the previous ones back.
    abandoned = true;
    // A read started ahead ends before the run does (its result is dropped when the run failed).
    await Promise.allSettled([listsRead, ...readAhead.values()]);
  }
  await persistCache(writeScope);
}

async function runRefresh(run: RefreshRun): Promise<void> {
  const lists = listEntries();
  try {
    await runShowingFailure('syncing', async () => {
      try {
        await refresh(run);
      } catch (error) {
        if (error instanceof Superseded || !sameServer(run.settings)) throw new Superseded();
        if (run.stopped) {
          // The previous campaigns stay, and with them the lists they were shown with.
          clearLists();
          restoreLists(lists);
          throw new Error(refreshStoppedText);
        }
        throw error;
      }
    });
  } catch (error) {
    if (!(error instanceof Superseded)) throw error;
    // Nothing of the replaced server stays; the refresh of the new one says how it went.
    clearLists();
    syncState.error = '';
  } finally {
    syncState.progress = '';
  }
}

/**
 * One refresh: of what changed when the cache allows it, else, or when `mode`
 * is "full", of everything. Returns at once while another runs with the same server;
 * when the settings have changed since that one started, stops it (it keeps
 * nothing) and refreshes from the new server once it has ended. A failure is
 * shown in `error` and raised.
 */
export async function synchronize(mode: RefreshMode = 'auto'): Promise<void> {
  const running = runningRefresh();
  if (running) {
    if (sameServer(running.settings)) return;
    running.stopped = true;
    void stopRequests(running.cancelKey).catch(() => undefined);
    await running.ended;
    if (current === running) current = undefined;
    return synchronize(mode);
  }
  if (syncState.syncing) return;
  const run: RefreshRun = {
    settings: copySettings(),
    mode,
    startedAt: new Date().toISOString(),
    cancelKey: `refresh-${++runCount}-${Date.now()}`,
    stopped: false,
    writtenIds: new Set(),
    writes: new Set(),
    ended: Promise.resolve(),
  };
  const outcome = runRefresh(run);
  run.ended = outcome.then(
    () => undefined,
    () => undefined,
  );
  current = run;
  try {
    await outcome;
  } finally {
    if (current === run) current = undefined;
  }
}

/** Stops the running refresh: its requests are cancelled, it ends with "Synchronisation interrompue.". */
export function stopSynchronization(): void {
  const run = runningRefresh();
  if (!run || run.stopped) return;
  run.stopped = true;
  void stopRequests(run.cancelKey).catch(() => undefined);
}

/**
 * Runs a write to a check record. While a refresh runs, the record is read
 * again once the write has ended, so that the refreshed cache holds what was written.
 */
export async function writeDuringRefresh<T>(id: number, write: () => Promise<T>): Promise<T> {
  const run = runningRefresh();
  if (!run) return write();
  run.writtenIds.add(id);
  const pending = write();
  run.writes.add(pending);
  try {
    return await pending;
  } finally {
    run.writes.delete(pending);
  }
}

/**
 * The progress text as a view shows it: the refresh's text, changed at most
 * every `progressIntervalMs`, so that a fast refresh does not redraw the view
 * at every read. With the stop action.
 */
export function useRefreshProgress(): { text: Readonly<Ref<string>>; stop: () => void } {
  const text = ref(syncState.progress);
  let shownAt = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const show = (): void => {
    timer = undefined;
    shownAt = Date.now();
    text.value = syncState.progress;
  };
  const stopWatching = watch(
    () => syncState.progress,
    (value) => {
      if (timer !== undefined) return;
      const wait = shownAt + progressIntervalMs - Date.now();
      if (value === '' || wait <= 0) show();
      else timer = setTimeout(show, wait);
    },
    { flush: 'sync' },
  );
  onScopeDispose(() => {
    stopWatching();
    if (timer !== undefined) clearTimeout(timer);
  });
  return { text: readonly(text), stop: stopSynchronization };
}
