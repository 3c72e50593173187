// The local cache: the shared observable state, the cached records with the
// property names the file "data.json" stores, lookups, builders, and the file.
import { reactive, toRaw } from 'vue';
import type { JsonValue, Store } from '../host/store';
import { openStore, storeGet, storeSave, storeSet } from '../host/store';
import type { ListOption, ObjectSummary } from '../client/records';
import type { RelatedLinks } from '../client/readers';
import { attributeValues, firstText, preferredLabel, presentCodes, relatedItems } from '../client/readers';
import type { EditAttributes, ValueRecord } from '../client/webService';
import { checkedObjectRelationshipCode } from '../client/webService';
import { clearLists, listEntries, restoreLists } from './lists';

export type { ListOption, MediaItem, ObjectSummary } from '../client/records';
export type { RelatedItem, RelatedLinks } from '../client/readers';
export type { ListOptionCache } from './lists';
export {
  clearLists,
  hasListEntry,
  hasLists,
  listEntries,
  listOptionCache,
  listOptions,
  restoreLists,
  setListOptions,
} from './lists';

/** Display form: attribute code → its values (texts, or records of sub-values). */
export type DisplayAttributes = Record<string, JsonValue[]>;
/** One value record of the edit format: `locale`, sub-values, and `<code>_sort_` for dates. */
export type EditValueRecord = ValueRecord;
/** Edit form: attribute code → its value records, as the server sent them. */
export type { EditAttributes };

export interface Fiche {
  id: number;
  idno: string;
  label: string;
  detailLoaded: boolean;
  objectId?: number;
  objectLabel?: string;
  attributes?: DisplayAttributes;
  related?: RelatedLinks;
  editAttributes?: EditAttributes;
  object?: ObjectSummary;
}

export interface Campaign {
  id: number;
  idno: string;
  label: string;
  decennal: string;
  datesPrevisionnelles: string;
  datesEffectives: string;
  datePv: string;
  caracteristiques: string;
  moyens: string;
  champsCouverts: string;
  attributes: DisplayAttributes;
  fiches: Fiche[];
}

export interface SyncState {
  campaigns: Campaign[];
  /** ISO 8601 UTC with milliseconds; empty when there has been no refresh. */
  syncedAt: string;
  syncing: boolean;
  loadingFiche: boolean;
  error: string;
  progress: string;
}

/** The one shared application state the views render from. */
export const syncState: SyncState = reactive<SyncState>({
  campaigns: [],
  syncedAt: '',
  syncing: false,
  loadingFiche: false,
  error: '',
  progress: '',
});

const cacheFileName = 'data.json';
let cacheStore: Promise<Store> | undefined;

/** Drops the kept store handle, as at the start of a new run (tests use a fresh profile each time). */
export function forgetCacheStore(): void {
  cacheStore = undefined;
}

// Opened once; the handle serves for the rest of the run.
function openCacheStore(): Promise<Store> {
  if (!cacheStore) {
    cacheStore = openStore(cacheFileName);
    // A failed open may be retried by the next caller.
    cacheStore.catch(() => (cacheStore = undefined));
  }
  return cacheStore;
}

function isListPair(value: unknown): value is [number, ListOption[]] {
  return Array.isArray(value) && value.length === 2 && typeof value[0] === 'number' && Array.isArray(value[1]);
}

/** Reads the file's three keys into the state and the list cache. */
export async function loadCache(): Promise<void> {
  const store = await openCacheStore();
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
  const store = await openCacheStore();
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

export function findCampaign(id: number): Campaign | undefined {
  return syncState.campaigns.find((campaign) => campaign.id === id);
}

/** The first cached copy of a check record: campaigns in order, then their records in order. */
export function findFiche(id: number): Fiche | undefined {
  for (const campaign of syncState.campaigns) {
    const fiche = campaign.fiches.find((f) => f.id === id);
    if (fiche) return fiche;
  }
  return undefined;
}

export function findCampaignOfFiche(id: number): Campaign | undefined {
  return syncState.campaigns.find((campaign) => campaign.fiches.some((f) => f.id === id));
}

/** The display-form attributes of an occurrence item, in member order. */
export function collectDisplayAttributes(item: unknown): DisplayAttributes {
  const attributes: DisplayAttributes = {};
  for (const code of presentCodes(item)) {
    Object.defineProperty(attributes, code, {
      value: attributeValues(item, code),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return attributes;
}

export function buildCampaign(
  id: number,
  idno: string,
  label: string,
  item: unknown,
  ficheIds: ReadonlySet<number>,
): Campaign {
  const fiches: Fiche[] = relatedItems(item)
    .occurrences.filter((related) => Number.isFinite(related.id) && ficheIds.has(related.id))
    .map((related) => ({ id: related.id, idno: related.idno ?? '', label: related.label, detailLoaded: false }));
  return {
    id,
    idno,
    label: label !== '' ? label : preferredLabel(item),
    decennal: firstText(item, 'recolement_decennal', 'recolement_decennal'),
    datesPrevisionnelles: firstText(item, 'campagne_date_prev', 'campagne_date_prev'),
    datesEffectives: firstText(item, 'date_campagne_c', 'date_campagne_debut'),
    datePv: firstText(item, 'campagne_date_pv'),
    caracteristiques: firstText(item, 'campagne_methode_c', 'campagne_caracteristiques'),
    moyens: firstText(item, 'campagne_methode_c', 'campagne_moyens'),
    champsCouverts: firstText(item, 'campagne_champs_c'),
    attributes: collectDisplayAttributes(item),
    fiches,
  };
}

/** Fills a check record's detail from its occurrence item; edit attributes and object are not touched. */
export function applyFicheDetail(fiche: Fiche, item: unknown): Fiche {
  const related = relatedItems(item);
  const chosen = related.objects.find((o) => o.relationshipTypeCode === checkedObjectRelationshipCode) ?? related.objects[0];
  if (chosen) {
    fiche.objectId = chosen.id;
    fiche.objectLabel = chosen.label;
  } else {
    delete fiche.objectId;
    delete fiche.objectLabel;
  }
  fiche.attributes = collectDisplayAttributes(item);
  fiche.related = related;
  if (fiche.label === '') fiche.label = preferredLabel(item);
  fiche.detailLoaded = true;
  return fiche;
}
