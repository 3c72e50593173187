// Finding check records by number or words, and the campaign view's filters.
// Everything matches on texts normalised once (no accents, no case, no
// spaces), so a scanned "1902 . 3 . 1" finds "1902.3.1". The index over the
// cache is rebuilt only when the texts it reads change.
import { reactive, toRaw } from 'vue';
import { syncState, type Campaign, type Fiche } from './cache';
import { isDone } from './outbox';
import { locationKey, locationOrder } from './locations';
import { presenceClass } from './presence';
import { firstAttributeText } from './stats';

const visibleAscii = /^[\x21-\x7e]*$/;
const marksAndSpaces = /[\p{M}\s]+/gu;

/** Lower case, accents and every kind of space removed: the form both sides are compared in. */
export function normalizeSearchText(text: string): string {
  // Most inventory numbers: nothing to decompose, nothing to remove.
  if (visibleAscii.test(text)) return text.toLowerCase();
  return text.normalize('NFD').replace(marksAndSpaces, '').toLowerCase();
}

// The cache's texts, normalised once: a refresh brings the same texts again in new records.
const normalisedTexts = new Map<string, string>();
const normalisedTextsLimit = 200_000;

function normalisedOnce(text: string): string {
  let normalised = normalisedTexts.get(text);
  if (normalised === undefined) {
    if (normalisedTexts.size >= normalisedTextsLimit) normalisedTexts.clear();
    normalised = normalizeSearchText(text);
    normalisedTexts.set(text, normalised);
  }
  return normalised;
}

export interface SearchEntry {
  fiche: Fiche;
  campaign: Campaign;
  /** The record's and its object's numbers, normalised. */
  numbers: string[];
  /** Numbers and labels, normalised, for the substring test. */
  texts: string[];
}

/** The texts a record is found by, as the cache holds them. */
function sourcesOf(fiche: Fiche): (string | undefined)[] {
  return [fiche.idno, fiche.object?.idno, fiche.label, fiche.objectLabel, fiche.object?.label];
}

function entryFrom(fiche: Fiche, campaign: Campaign, sources: readonly (string | undefined)[]): SearchEntry {
  const present = (text: string | undefined): text is string => typeof text === 'string' && text !== '';
  const numbers = sources.slice(0, 2).filter(present).map(normalisedOnce);
  const labels = sources.slice(2).filter(present).map(normalisedOnce);
  return { fiche, campaign, numbers, texts: [...numbers, ...labels] };
}

function entryOf(fiche: Fiche, campaign: Campaign): SearchEntry {
  return entryFrom(fiche, campaign, sourcesOf(fiche));
}

/** One entry per check record, under the first campaign that holds it (as `findCampaignOfFiche`). */
export function buildSearchIndex(campaigns: readonly Campaign[]): SearchEntry[] {
  const seen = new Set<number>();
  const index: SearchEntry[] = [];
  for (const campaign of campaigns) {
    for (const fiche of campaign.fiches) {
      if (seen.has(fiche.id)) continue;
      seen.add(fiche.id);
      index.push(entryOf(fiche, campaign));
    }
  }
  return index;
}

function matches(entry: SearchEntry, needle: string): boolean {
  return entry.texts.some((text) => text.includes(needle));
}

/**
 * The entries matching `query`, best first: an exact number (the record's or
 * its object's) first, then numbers starting with it, then the rest; cache
 * order within each. A query with nothing but spaces matches nothing.
 */
export function searchEntries(index: readonly SearchEntry[], query: string): SearchEntry[] {
  const needle = normalizeSearchText(query);
  if (needle === '') return [];
  const exact: SearchEntry[] = [];
  const prefix: SearchEntry[] = [];
  const other: SearchEntry[] = [];
  for (const entry of index) {
    if (!matches(entry, needle)) continue;
    if (entry.numbers.includes(needle)) exact.push(entry);
    else if (entry.numbers.some((n) => n.startsWith(needle))) prefix.push(entry);
    else other.push(entry);
  }
  return [...exact, ...prefix, ...other];
}

// The index of the cache, kept between searches. Each search walks the cache's own
// (not observed) records and rebuilds only the entries whose texts changed: five
// comparisons per record, where observing every text would cost more than the search.
interface IndexedRecord {
  campaign: Campaign;
  idno: string | undefined;
  objectIdno: string | undefined;
  label: string | undefined;
  objectLabel: string | undefined;
  objectName: string | undefined;
  entry: SearchEntry;
}
const indexed = new WeakMap<Fiche, IndexedRecord>();

function isCurrent(known: IndexedRecord, campaign: Campaign, fiche: Fiche): boolean {
  return (
    known.campaign === campaign &&
    known.idno === fiche.idno &&
    known.label === fiche.label &&
    known.objectLabel === fiche.objectLabel &&
    known.objectIdno === fiche.object?.idno &&
    known.objectName === fiche.object?.label
  );
}

function currentIndex(): SearchEntry[] {
  // Observed: a view searching follows a refresh that replaces the campaigns.
  const campaigns = toRaw(syncState.campaigns);
  const seen = new Set<number>();
  const index: SearchEntry[] = [];
  for (const shownCampaign of campaigns) {
    const campaign = toRaw(shownCampaign);
    for (const shownFiche of toRaw(campaign.fiches)) {
      const fiche = toRaw(shownFiche);
      // A record held by two campaigns is found once, under the first.
      const before = seen.size;
      if (seen.add(fiche.id).size === before) continue;
      let known = indexed.get(fiche);
      if (!known || !isCurrent(known, campaign, fiche)) {
        const sources = sourcesOf(fiche);
        // The entry hands out the observed records, so that what shows them follows them.
        known = {
          campaign,
          idno: fiche.idno,
          objectIdno: fiche.object?.idno,
          label: fiche.label,
          objectLabel: fiche.objectLabel,
          objectName: fiche.object?.label,
          entry: entryFrom(reactive(fiche), reactive(campaign), sources),
        };
        indexed.set(fiche, known);
      }
      index.push(known.entry);
    }
  }
  return index;
}

/** The cached check records matching `query`, best first. */
export function searchFiches(query: string): SearchEntry[] {
  return searchEntries(currentIndex(), query);
}

/**
 * The record a search opens at once: the only one found, or the only one
 * whose number is exactly the text (a scanned 1902.3.1 beside 1902.3.10).
 */
export function soleMatch(found: readonly SearchEntry[], query: string): SearchEntry | undefined {
  if (found.length === 1) return found[0];
  const needle = normalizeSearchText(query);
  const exact = found.filter((entry) => entry.numbers.includes(needle));
  return exact.length === 1 ? exact[0] : undefined;
}

/** Builds the index ahead of the first search (the page calls it when it has time to spare). */
export function prepareSearch(): void {
  currentIndex();
}

/** Whether a text typed in a search field asks for anything (not only spaces). */
export function isSearchText(text: string): boolean {
  return normalizeSearchText(text) !== '';
}

// ---- The campaign view's filters ----

export type FicheFilter = 'toutes' | 'a-faire' | 'recolees' | 'non-vues';

export const ficheFilters: readonly { key: FicheFilter; text: string }[] = [
  { key: 'toutes', text: 'Toutes' },
  { key: 'a-faire', text: 'À faire' },
  { key: 'recolees', text: 'Récolées' },
  { key: 'non-vues', text: 'Non vues' },
];

/** The filter named in the address; anything else (absent, repeated, unknown) is "toutes". */
export function parseFicheFilter(value: unknown): FicheFilter {
  return ficheFilters.find((filter) => filter.key === value)?.key ?? 'toutes';
}

/** The text of a query parameter: the first when repeated, "" when absent. */
export function queryText(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value;
  return typeof first === 'string' ? first : '';
}

/** The record's presence value is classed as not seen. */
function isNotSeen(fiche: Fiche): boolean {
  const presence = firstAttributeText(fiche, 'presence_bien', 'presence_bien');
  return presence !== '' && presenceClass(presence) === 'non vu';
}

function passesFilter(fiche: Fiche, filter: FicheFilter): boolean {
  switch (filter) {
    case 'toutes':
      return true;
    case 'a-faire':
      return !isDone(fiche);
    case 'recolees':
      return isDone(fiche);
    case 'non-vues':
      return isNotSeen(fiche);
  }
}

export type FilterCounts = Record<FicheFilter, number>;

export function filterCounts(campaign: Campaign): FilterCounts {
  const counts: FilterCounts = { toutes: 0, 'a-faire': 0, recolees: 0, 'non-vues': 0 };
  for (const fiche of campaign.fiches) {
    counts.toutes++;
    if (isDone(fiche)) counts.recolees++;
    else counts['a-faire']++;
    if (isNotSeen(fiche)) counts['non-vues']++;
  }
  return counts;
}

/** The campaign's records passing the filter, matching the text (as the search field does) and at `lieu` when given, in order. */
export function filteredFiches(campaign: Campaign, filter: FicheFilter, text: string, lieu = ''): Fiche[] {
  const needle = normalizeSearchText(text);
  return campaign.fiches.filter(
    (fiche) =>
      passesFilter(fiche, filter) && (lieu === '' || locationKey(fiche) === lieu) && (needle === '' || matches(entryOf(fiche, campaign), needle)),
  );
}

/** A filter, text and location as the address carries them: nothing for "toutes", an empty text, no location. */
export function filterQuery(filter: FicheFilter, text: string, lieu = ''): Record<string, string> {
  const query: Record<string, string> = {};
  if (filter !== 'toutes') query.filtre = filter;
  if (text !== '') query.q = text;
  if (lieu !== '') query.lieu = lieu;
  return query;
}

export interface FilteredNeighbours {
  previous: Fiche | undefined;
  next: Fiche | undefined;
}

/**
 * The records before and after `id` among those the filter keeps, walking the
 * campaign's location order from the record's own place: a record just marked
 * and so no longer kept still has its neighbours.
 */
export function filteredNeighbours(campaign: Campaign | undefined, id: number, filter: FicheFilter, text: string, lieu = ''): FilteredNeighbours {
  if (!campaign) return { previous: undefined, next: undefined };
  const order = locationOrder(campaign.fiches);
  const position = order.findIndex((fiche) => fiche.id === id);
  if (position < 0) return { previous: undefined, next: undefined };
  const kept = new Set(filteredFiches(campaign, filter, text, lieu));
  let previous: Fiche | undefined;
  for (let i = position - 1; i >= 0 && !previous; i--) if (kept.has(order[i]!)) previous = order[i];
  let next: Fiche | undefined;
  for (let i = position + 1; i < order.length && !next; i++) if (kept.has(order[i]!)) next = order[i];
  return { previous, next };
}

/**
 * The next record not marked done in the campaign's location order, among
 * those `keep` lets through (all by default), after `id` and wrapping once;
 * never the record itself.
 */
export function nextToDo(campaign: Campaign | undefined, id: number, keep: (fiche: Fiche) => boolean = () => true): Fiche | undefined {
  if (!campaign) return undefined;
  const order = locationOrder(campaign.fiches);
  const count = order.length;
  const candidate = (fiche: Fiche): boolean => fiche.id !== id && !isDone(fiche) && keep(fiche);
  const position = order.findIndex((fiche) => fiche.id === id);
  // A record not in the campaign: its first record to do.
  if (position < 0) return order.find(candidate);
  for (let step = 1; step < count; step++) {
    const fiche = order[(position + step) % count]!;
    if (candidate(fiche)) return fiche;
  }
  return undefined;
}
