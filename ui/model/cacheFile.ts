// The cache file "data.json": reading it into the state at start, and writing
// the state back, calls made during a write folded into one further write.
import { toRaw } from 'vue';
import type { ListOption } from '../client/records';
import type { JsonValue, PathMatch, PathPattern, Store, StoreChange } from '../host/store';
import { storeDelete, storeGet, storeGetMatches, storeOpener, storeSave, storeSet, storeSetAt, storeSetText } from '../host/store';
import { setOwn } from '../client/json';
import type { Campaign, DisplayAttributes, Fiche } from './cache';
import { syncState } from './cache';
import { recordingFileWrite } from './fileWrites';
import { clearLists, listEntries, restoreLists } from './lists';
import { campaignsTextParts } from './cacheText';
import { readRefreshRecord } from './refreshRecord';
import { countedAttributeCodes } from './schema';

const cacheStore = storeOpener('data.json');

/**
 * The campaigns as the host holds them (and the file once saved): each
 * campaign's own members as text and its records, by position. Known after a
 * write and once the whole file is read; unknown after a failed write.
 */
interface CampaignsShape {
  heads: string[];
  records: Fiche[][];
}

let hostShape: CampaignsShape | undefined;
let writeStarted = false;

/** Drops the kept store handle, as at the start of a new run (tests use a fresh profile each time). */
export function forgetCacheStore(): void {
  cacheStore.forget();
  hostShape = undefined;
  writeStarted = false;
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
    restRead = reading
      .then(() => {
        // Whole, the records are what the file holds, until a write or a change.
        if (!writeStarted && toRaw(syncState.campaigns) === loaded) hostShape = shapeOf(loaded);
      })
      .catch((error: unknown) => console.error('Lecture des fiches', error));
  }
}

/** What a write puts in the file: everything, or of the campaigns only these records, the rest being as the file has it. */
export type CacheWriteScope = 'everything' | { readonly records: ReadonlySet<Fiche> };

function mergedScopes(a: CacheWriteScope, b: CacheWriteScope): CacheWriteScope {
  if (a === 'everything' || b === 'everything') return 'everything';
  return { records: new Set([...a.records, ...b.records]) };
}

/** A campaign's members other than its records, as text; nothing for what is not a campaign. */
function headText(campaign: unknown): string | undefined {
  if (campaign === null || typeof campaign !== 'object' || Array.isArray(campaign)) return undefined;
  if (!Array.isArray((campaign as { fiches?: unknown }).fiches)) return undefined;
  const rest: Record<string, unknown> = { ...(campaign as Record<string, unknown>) };
  delete rest.fiches;
  return JSON.stringify(rest);
}

function shapeOf(campaigns: readonly Campaign[]): CampaignsShape | undefined {
  const heads: string[] = [];
  for (const campaign of campaigns) {
    const head = headText(campaign);
    if (head === undefined) return undefined;
    heads.push(head);
  }
  return { heads, records: campaigns.map((campaign) => [...campaign.fiches]) };
}

/**
 * The records to put in place when the campaigns differ from what the host
 * holds only by records of `records`, each at the place of the one it
 * replaces; nothing when anything else differs (a campaign's own members, a
 * record added, removed, moved, or changed but not named).
 */
function recordChanges(shape: CampaignsShape | undefined, campaigns: readonly Campaign[], records: ReadonlySet<Fiche>): StoreChange[] | undefined {
  if (!shape || shape.heads.length !== campaigns.length) return undefined;
  const changes: StoreChange[] = [];
  for (const [c, campaign] of campaigns.entries()) {
    const held = shape.records[c]!;
    if (headText(campaign) !== shape.heads[c] || held.length !== campaign.fiches.length) return undefined;
    for (const [f, fiche] of campaign.fiches.entries()) {
      if (fiche === held[f] && !records.has(fiche)) continue;
      if (!records.has(fiche)) return undefined;
      changes.push({ path: [c, 'fiches', f], value: fiche });
    }
  }
  return changes;
}

// Writes the state of the moment the write starts: the records taken from the
// plain objects behind the observable state. A record changed while the text is
// being made is written as it is when its turn comes; the change's own persist
// call is then folded into the next write, which writes it for certain. When
// only some records changed (a refresh of what changed), those alone are sent.
async function writeCacheFile(scope: CacheWriteScope): Promise<void> {
  await wholeCacheRead();
  writeStarted = true;
  const store = await cacheStore.open();
  const state = toRaw(syncState);
  const campaigns = state.campaigns;
  const syncedAt = state.syncedAt;
  const lastRefresh = state.lastRefresh;
  const lists = listEntries();
  const changes = scope === 'everything' ? undefined : recordChanges(hostShape, campaigns, scope.records);
  // Known again once the write has ended well.
  const written = shapeOf(campaigns);
  hostShape = undefined;
  let sent = false;
  if (changes) {
    try {
      if (changes.length > 0) await storeSetAt(store, 'campaigns', changes);
      sent = true;
    } catch (error) {
      // The host's value is not the one thought: sent whole instead.
      console.warn('Écriture des fiches modifiées', error);
    }
  }
  // The keys in the order the file has always had them in (a new file lists them in the order first set).
  if (!sent) await storeSetText(store, 'campaigns', await campaignsTextParts(campaigns));
  await Promise.all([
    storeSet(store, 'syncedAt', syncedAt),
    storeSet(store, 'listOptions', lists),
    // Present only with a record: without one the file is the one earlier versions write.
    lastRefresh ? storeSet(store, 'lastRefresh', lastRefresh) : storeDelete(store, 'lastRefresh'),
  ]);
  await storeSave(store);
  hostShape = written;
}

interface Waiter {
  promise: Promise<void>;
  resolve: () => void;
  reject: (error: unknown) => void;
  scope: CacheWriteScope;
}

let writing = false;
let nextWrite: Waiter | undefined;

function startWrite(scope: CacheWriteScope): Promise<void> {
  writing = true;
  // A failure is shown at once; the next change writes again.
  const done = recordingFileWrite('cache', () => writeCacheFile(scope));
  const finish = (): void => {
    writing = false;
    const waiter = nextWrite;
    nextWrite = undefined;
    if (waiter) startWrite(waiter.scope).then(waiter.resolve, waiter.reject);
  };
  done.then(finish, finish);
  return done;
}

/**
 * Writes campaigns, syncedAt, the list cache and the refresh record to "data.json" and saves it.
 * Calls made while a write is under way share one further write, made when it
 * ends with the state of that moment, so the file always ends with the latest
 * state and a burst of calls costs two writes, not one each. `scope` names the
 * records the caller changed when it changed nothing else of the campaigns.
 */
export function persistCache(scope: CacheWriteScope = 'everything'): Promise<void> {
  if (!writing) return startWrite(scope);
  if (!nextWrite) {
    let resolve!: () => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    nextWrite = { promise, resolve, reject, scope };
  } else {
    nextWrite.scope = mergedScopes(nextWrite.scope, scope);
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
