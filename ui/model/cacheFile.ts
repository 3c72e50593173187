// The cache file "data.json": reading it into the state at start, and writing
// the state back, calls made during a write folded into one further write.
import { toRaw } from 'vue';
import type { ListOption } from '../client/records';
import type { JsonValue, PathMatch, PathPattern, Store } from '../host/store';
import { storeDelete, storeGet, storeGetMatches, storeOpener, storeSave, storeSet, storeSetText } from '../host/store';
import { setOwn } from '../client/json';
import type { Campaign, DisplayAttributes } from './cache';
import { syncState } from './cache';
import { recordingFileWrite } from './fileWrites';
import { clearLists, listEntries, restoreLists } from './lists';
import { campaignsTextParts } from './cacheText';
import { readRefreshRecord } from './refreshRecord';
import { countedAttributeCodes } from './schema';

const cacheStore = storeOpener('data.json');

/** Drops the kept store handle, as at the start of a new run (tests use a fresh profile each time). */
export function forgetCacheStore(): void {
  cacheStore.forget();
}

function isListPair(value: unknown): value is [number, ListOption[]] {
  return Array.isArray(value) && value.length === 2 && typeof value[0] === 'number' && Array.isArray(value[1]);
}

// Most of a museum's cache is what the overview does not show: the records'
// objects with their thumbnails, their display and edit attributes, their
// links. The start-up reads the records without them, and of the display
// attributes only those the overview counts, so the overview is drawn as soon
// as that is in; the rest is read once it is on screen.
const laterMembers = ['attributes', 'related', 'editAttributes', 'object'];
const recordsAtStart: PathPattern = ['*', 'fiches', '*', laterMembers];
const countedAtStart: PathPattern = ['*', 'fiches', '*', 'attributes', [...countedAttributeCodes]];
// After the paint: the records' own parts first, then their objects (the bulk).
const detailsLater: PathPattern = ['*', 'fiches', '*', laterMembers.filter((member) => member !== 'object')];
const objectsLater: PathPattern = ['*', 'fiches', '*', ['object']];

// Settled once everything read after the first paint is in the records. Until
// then the records lack it: no write may start (it would leave it out of the
// file), nor anything that reads or changes a record beyond the overview's counts.
let restRead: Promise<void> = Promise.resolve();
// Starts the rest's read before the first paint when something waits for it.
let wantRest: (() => void) | undefined;

/**
 * Waits until the whole cache file is in the state: the rest of the records is
 * read after the first paint, or at once when something needs it sooner.
 * Background work waits `afterPaint`: it must not bring the read before the first paint.
 */
export function wholeCacheRead(when: 'now' | 'afterPaint' = 'now'): Promise<void> {
  if (when === 'now') wantRest?.();
  return restRead;
}

// A frame callback is not run while the window is hidden: a timer stands in.
const hiddenWindowMs = 1000;
let viewMounted: (() => void) | undefined;

/**
 * The start-up calls this once its first view is mounted: the rest of the
 * cache is read after the frame that paints it. A frame asked for earlier
 * could be one drawn before the view, and the read would then delay it.
 */
export function firstViewMounted(): void {
  viewMounted?.();
  viewMounted = undefined;
}

function afterFirstPaint(): Promise<void> {
  return new Promise((resolve) => {
    // Should the view never say it is mounted (a failed start-up, a test), the timer alone.
    let fallback = setTimeout(resolve, hiddenWindowMs);
    viewMounted = () => {
      clearTimeout(fallback);
      fallback = setTimeout(resolve, hiddenWindowMs);
      if (typeof requestAnimationFrame !== 'function') return;
      requestAnimationFrame(() => {
        clearTimeout(fallback);
        setTimeout(resolve, 0);
      });
    };
  });
}

// The display attributes put in at start, which hold only the counted codes:
// the whole ones take their place unless the record's attributes were replaced meanwhile.
const countedOnly = new WeakSet<object>();

function putCounted(campaigns: readonly Campaign[], matches: readonly PathMatch<JsonValue[]>[]): void {
  for (const [[campaign, fiche, code], values] of matches) {
    if (typeof campaign !== 'number' || typeof fiche !== 'number' || typeof code !== 'string') continue;
    const record = campaigns[campaign]?.fiches[fiche];
    if (!record) continue;
    if (!record.attributes) {
      record.attributes = {};
      countedOnly.add(record.attributes);
    }
    setOwn(record.attributes, code, values);
  }
}

type LaterMember = 'attributes' | 'related' | 'editAttributes' | 'object';

function isLaterMember(name: unknown): name is LaterMember {
  return typeof name === 'string' && laterMembers.includes(name);
}

function putLater(loaded: readonly Campaign[], matches: readonly PathMatch<unknown>[]): void {
  // A refresh or reset since the start-up read replaced the records: what was read has no place left.
  if (toRaw(syncState.campaigns) !== toRaw(loaded)) return;
  for (const [[campaign, fiche, member], value] of matches) {
    if (typeof campaign !== 'number' || typeof fiche !== 'number' || !isLaterMember(member)) continue;
    const record = syncState.campaigns[campaign]?.fiches[fiche];
    if (!record) continue;
    const current = toRaw(record)[member];
    if (member === 'attributes' && current !== undefined && countedOnly.has(current)) {
      // The counted codes as they are now (a change made meanwhile stays) over the whole attributes.
      record.attributes = { ...(value as DisplayAttributes), ...(current as DisplayAttributes) };
      continue;
    }
    // Anything read from the server meanwhile (a record opened, an object) stays.
    if (current === undefined) (record as unknown as Record<LaterMember, unknown>)[member] = value;
  }
}

/** What `pattern` reaches in the campaigns as read whole: the way back should the host's scan fail. */
function laterOf(campaigns: unknown, names: readonly string[]): PathMatch<unknown>[] {
  if (!Array.isArray(campaigns)) return [];
  return campaigns.flatMap((campaign: { fiches?: unknown }, c) =>
    Array.isArray(campaign?.fiches)
      ? (campaign.fiches as Record<string, unknown>[]).flatMap((fiche, f): PathMatch<unknown>[] =>
          fiche !== null && typeof fiche === 'object'
            ? names.filter((name) => Object.hasOwn(fiche, name)).map((name): PathMatch<unknown> => [[c, f, name], fiche[name]])
            : [],
        )
      : [],
  );
}

async function readRest(store: Store, loaded: readonly Campaign[]): Promise<void> {
  await Promise.race([afterFirstPaint(), new Promise<void>((resolve) => (wantRest = resolve))]);
  wantRest = undefined;
  viewMounted = undefined;
  try {
    // Two answers, each parsed as it comes: the page is not held for the whole at once.
    const [details, objects] = await Promise.all([
      storeGetMatches(store, 'campaigns', detailsLater),
      storeGetMatches(store, 'campaigns', objectsLater),
    ]);
    putLater(loaded, details);
    putLater(loaded, objects);
  } catch (error) {
    // Unlikely (the host holds the file in memory); the whole value is read once more rather than lost.
    console.error('Lecture des fiches', error);
    putLater(loaded, laterOf(await storeGet<unknown>(store, 'campaigns'), laterMembers));
  }
}

/** Starts opening the cache file, which the host reads whole, while the rest of the start-up goes on. */
export function openCacheEarly(): void {
  // A failed open is not kept: `loadCache` tries again and reports it.
  cacheStore.open().catch(() => undefined);
}

/**
 * Reads the file's three keys into the state and the list cache: the records
 * and what the overview counts first, the rest after the first paint (see `wholeCacheRead`).
 */
export async function loadCache(): Promise<void> {
  const store = await cacheStore.open();
  const [campaigns, counted] = await Promise.all([
    storeGet<Campaign[] | null>(store, 'campaigns', recordsAtStart),
    storeGetMatches<JsonValue[]>(store, 'campaigns', countedAtStart),
  ]);
  const loaded = Array.isArray(campaigns) ? campaigns : [];
  putCounted(loaded, counted);
  syncState.campaigns = loaded;
  const syncedAt = await storeGet<string | null>(store, 'syncedAt');
  syncState.syncedAt = typeof syncedAt === 'string' ? syncedAt : '';
  syncState.lastRefresh = readRefreshRecord(await storeGet<unknown>(store, 'lastRefresh'));
  const lists = await storeGet<unknown>(store, 'listOptions');
  if (Array.isArray(lists)) restoreLists(lists.filter(isListPair));
  if (syncState.campaigns.length > 0) {
    const reading = readRest(store, syncState.campaigns);
    restRead = reading.catch((error: unknown) => console.error('Lecture des fiches', error));
  }
}

// Writes the state of the moment the write starts: the records taken from the
// plain objects behind the observable state. A record changed while the text is
// being made is written as it is when its turn comes; the change's own persist
// call is then folded into the next write, which writes it for certain.
async function writeCacheFile(): Promise<void> {
  await wholeCacheRead();
  const store = await cacheStore.open();
  const state = toRaw(syncState);
  const campaigns = state.campaigns;
  const syncedAt = state.syncedAt;
  const lastRefresh = state.lastRefresh;
  const lists = listEntries();
  // The keys in the order the file has always had them in (a new file lists them in the order first set).
  await storeSetText(store, 'campaigns', await campaignsTextParts(campaigns));
  await Promise.all([
    storeSet(store, 'syncedAt', syncedAt),
    storeSet(store, 'listOptions', lists),
    // Present only with a record: without one the file is the one earlier versions write.
    lastRefresh ? storeSet(store, 'lastRefresh', lastRefresh) : storeDelete(store, 'lastRefresh'),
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
  // A failure is shown at once; the next change writes again.
  const done = recordingFileWrite('cache', writeCacheFile);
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
 * Writes campaigns, syncedAt, the list cache and the refresh record to "data.json" and saves it.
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

/** Empties the cache in memory and in the file (the keys stay, with empty values; the refresh's record goes). */
export async function resetCache(): Promise<void> {
  syncState.campaigns = [];
  syncState.syncedAt = '';
  syncState.lastRefresh = null;
  syncState.error = '';
  syncState.progress = '';
  clearLists();
  await persistCache();
}
