// The cache file "data.json": reading it into the state at start, and writing
// the state back, calls made during a write folded into one further write.
import { toRaw } from 'vue';
import type { ListOption } from '../client/records';
import { storeGet, storeOpener, storeSave, storeSet } from '../host/store';
import type { Campaign } from './cache';
import { syncState } from './cache';
import { clearLists, listEntries, restoreLists } from './lists';

const cacheStore = storeOpener('data.json');

/** Drops the kept store handle, as at the start of a new run (tests use a fresh profile each time). */
export function forgetCacheStore(): void {
  cacheStore.forget();
}

function isListPair(value: unknown): value is [number, ListOption[]] {
  return Array.isArray(value) && value.length === 2 && typeof value[0] === 'number' && Array.isArray(value[1]);
}

/** Reads the file's three keys into the state and the list cache. */
export async function loadCache(): Promise<void> {
  const store = await cacheStore.open();
  const campaigns = await storeGet<Campaign[] | null>(store, 'campaigns');
  syncState.campaigns = Array.isArray(campaigns) ? campaigns : [];
  const syncedAt = await storeGet<string | null>(store, 'syncedAt');
  syncState.syncedAt = typeof syncedAt === 'string' ? syncedAt : '';
  const lists = await storeGet<unknown>(store, 'listOptions');
  if (Array.isArray(lists)) restoreLists(lists.filter(isListPair));
}

// Serialises the state of this moment: the three values leave in one go (each
// is turned into JSON text once, by the bridge, from the plain objects behind
// the observable state), then the host writes the file. Pretty-printing and the
// atomic file write happen in the host, off the page's thread.
async function writeCacheFile(): Promise<void> {
  const store = await cacheStore.open();
  const state = toRaw(syncState);
  await Promise.all([
    storeSet(store, 'campaigns', state.campaigns),
    storeSet(store, 'syncedAt', state.syncedAt),
    storeSet(store, 'listOptions', listEntries()),
  ]);
  await storeSave(store);
}

interface Waiter {
  promise: Promise<void>;
  resolve: () => void;
  reject: (error: unknown) => void;
}

let writing = false;
let nextWrite: Waiter | undefined;

function startWrite(): Promise<void> {
  writing = true;
  const done = writeCacheFile();
  const finish = (): void => {
    writing = false;
    const waiter = nextWrite;
    nextWrite = undefined;
    if (waiter) startWrite().then(waiter.resolve, waiter.reject);
  };
  done.then(finish, finish);
  return done;
}

/**
 * Writes campaigns, syncedAt and the list cache to "data.json" and saves it.
 * Calls made while a write is under way share one further write, made when it
 * ends with the state of that moment, so the file always ends with the latest
 * state and a burst of calls costs two writes, not one each.
 */
export function persistCache(): Promise<void> {
  if (!writing) return startWrite();
  if (!nextWrite) {
    let resolve!: () => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    nextWrite = { promise, resolve, reject };
  }
  return nextWrite.promise;
}

/** Empties the cache in memory and in the file (the keys stay, with empty values). */
export async function resetCache(): Promise<void> {
  syncState.campaigns = [];
  syncState.syncedAt = '';
  syncState.error = '';
  syncState.progress = '';
  clearLists();
  await persistCache();
}
