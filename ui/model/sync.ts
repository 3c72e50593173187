// The full refresh: replaces the cached campaigns with what the server holds,
// reloading the value lists the form needs. Item reads run a few at a time;
// the user can stop a refresh; a refresh of settings replaced meanwhile keeps
// nothing; writes made during a refresh are read again before it ends.
import { onScopeDispose, readonly, ref, watch, type Ref } from 'vue';
import { stopRequests } from '../host/http';
import type { ConnectionSettings } from '../client/records';
import { trimTrailingSlashes } from '../client/text';
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, getItem, type AuthToken } from '../client/webService';
import type { Campaign, Fiche } from './cache';
import { applyFicheDetail, buildCampaign } from './builders';
import { syncState } from './cache';
import { persistCache } from './cacheFile';
import { runShowingFailure } from './failure';
import { clearLists, listEntries, preloadLists, restoreLists } from './lists';
import { preloadListIds } from './schema';
import { connectionSettings, copySettings, openSession } from './settings';

/** Item reads (campaigns, check records) of a refresh under way at once. */
export const refreshReadLimit = 6;

/** The error a refresh stopped by the user ends with. */
export const refreshStoppedText = 'Synchronisation interrompue.';

/** The shown progress text changes at most this often, however fast the reads end. */
export const progressIntervalMs = 100;

interface RefreshRun {
  /** The settings the run started with; it keeps its result only while they are still the current ones. */
  settings: ConnectionSettings;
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
 * Runs `read` for the indexes 0 to count - 1, at most `refreshReadLimit` at a
 * time, calling `done` as each ends. A failure stops the starting of new reads,
 * lets the others end, and is raised; so is a stop of the run.
 */
async function readBounded(run: RefreshRun, count: number, read: (index: number) => Promise<void>, done: (index: number) => void): Promise<void> {
  let next = 0;
  let failure: { error: unknown } | undefined;
  const lane = async (): Promise<void> => {
    while (failure === undefined && !run.stopped && next < count) {
      const index = next++;
      try {
        await read(index);
        done(index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(refreshReadLimit, count) }, lane));
  checkRun(run);
  if (failure) throw failure.error;
}

/** Reads again the records written while the run read, once those writes have ended. */
async function rereadWritten(run: RefreshRun, settings: ConnectionSettings, token: AuthToken, fiches: readonly Fiche[]): Promise<void> {
  const reread = new Set<number>();
  for (;;) {
    await Promise.allSettled([...run.writes]);
    const ids = [...run.writtenIds].filter((id) => !reread.has(id));
    if (ids.length === 0 && run.writes.size === 0) return;
    for (const id of ids) {
      reread.add(id);
      try {
        const item = await getItem(settings, token, id);
        for (const fiche of fiches) if (fiche.id === id) applyFicheDetail(fiche, item);
      } catch {
        // The copy read by the refresh stays: a failed record read is dropped.
      }
      checkRun(run);
    }
  }
}

async function refresh(run: RefreshRun): Promise<void> {
  syncState.progress = 'Authentification…';
  const { settings, token } = await openSession(run.cancelKey);
  checkRun(run);

  syncState.progress = 'Chargement des listes…';
  clearLists();
  await preloadLists(settings, token, preloadListIds());
  checkRun(run);

  syncState.progress = 'Recherche des campagnes…';
  const campaignHits = await findOccurrencesByType(settings, token, campaignTypeCode);
  checkRun(run);

  syncState.progress = 'Recherche des fiches de récolement…';
  const ficheHits = await findOccurrencesByType(settings, token, ficheTypeCode);
  checkRun(run);
  const ficheIds = new Set(ficheHits.map((hit) => hit.id));

  // Built apart from the shown state, which keeps the previous campaigns until the end;
  // each read fills its own place, so the order is the server's whatever the order of the answers.
  const campaigns: Campaign[] = new Array<Campaign>(campaignHits.length);
  let campaignsRead = 0;
  await readBounded(
    run,
    campaignHits.length,
    async (index) => {
      const hit = campaignHits[index]!;
      campaigns[index] = buildCampaign(hit.id, hit.idno, hit.label, await getItem(settings, token, hit.id), ficheIds);
    },
    (index) => {
      syncState.progress = `Campagne ${++campaignsRead}/${campaignHits.length} : ${campaignHits[index]!.label}`;
    },
  );

  // A record listed by two campaigns is two copies, each read.
  const fiches = campaigns.flatMap((campaign) => campaign.fiches);
  let fichesRead = 0;
  await readBounded(
    run,
    fiches.length,
    async (index) => {
      const fiche = fiches[index]!;
      try {
        applyFicheDetail(fiche, await getItem(settings, token, fiche.id));
      } catch (error) {
        // One unreadable record does not stop the refresh; it stays without detail.
        if (run.stopped) throw error;
      }
    },
    (index) => {
      syncState.progress = `Fiche ${++fichesRead}/${fiches.length} : ${fiches[index]!.label}`;
    },
  );

  await rereadWritten(run, settings, token, fiches);
  checkRun(run);
  syncState.campaigns = campaigns;
  syncState.syncedAt = new Date().toISOString();
  await persistCache();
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
 * One full refresh. Returns at once while another runs with the same server;
 * when the settings have changed since that one started, stops it (it keeps
 * nothing) and refreshes from the new server once it has ended. A failure is
 * shown in `error` and raised.
 */
export async function synchronize(): Promise<void> {
  const running = runningRefresh();
  if (running) {
    if (sameServer(running.settings)) return;
    running.stopped = true;
    void stopRequests(running.cancelKey).catch(() => undefined);
    await running.ended;
    if (current === running) current = undefined;
    return synchronize();
  }
  if (syncState.syncing) return;
  const run: RefreshRun = {
    settings: copySettings(),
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
