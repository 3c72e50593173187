// Finding check records by number or words, and the campaign view's filters.
// Everything matches on texts normalised once (no accents, no case, no
// spaces), so a scanned "1902 . 3 . 1" finds "1902.3.1". The index over the
// cache is rebuilt only when the texts it reads change.
import { computed } from 'vue';
import { syncState, type Campaign, type Fiche } from './cache';
import { isDone } from './form';
import { firstAttributeText, isSeenText } from './stats';

/** Lower case, accents and every kind of space removed: the form both sides are compared in. */
export function normalizeSearchText(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().replace(/\s+/gu, '');
}

export interface SearchEntry {
  fiche: Fiche;
  campaign: Campaign;
  /** The record's and its object's numbers, normalised. */
  numbers: string[];
  /** Numbers and labels, normalised, for the substring test. */
  texts: string[];
}

function entryOf(fiche: Fiche, campaign: Campaign): SearchEntry {
  const numbers: (string | undefined)[] = [fiche.idno];
  const texts: (string | undefined)[] = [fiche.label];
  if (fiche.objectLabel) texts.push(fiche.objectLabel);
  if (fiche.object) {
    numbers.push(fiche.object.idno);
    texts.push(fiche.object.label);
  }
  const normalisedNumbers = numbers.filter((n): n is string => typeof n === 'string' && n !== '').map(normalizeSearchText);
  const normalisedTexts = texts.filter((t): t is string => typeof t === 'string' && t !== '').map(normalizeSearchText);
  return { fiche, campaign, numbers: normalisedNumbers, texts: [...normalisedNumbers, ...normalisedTexts] };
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

// Reads the texts it indexes through the shared state, so it is built again only when one of them changes.
const cacheIndex = computed(() => buildSearchIndex(syncState.campaigns));

/** The cached check records matching `query`, best first. */
export function searchFiches(query: string): SearchEntry[] {
  return searchEntries(cacheIndex.value, query);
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

/** A presence text is filled in and the statistics do not count it as seen. */
export function isNotSeen(fiche: Fiche): boolean {
  const presence = firstAttributeText(fiche, 'presence_bien', 'presence_bien');
  return presence !== '' && !isSeenText(presence);
}

export function passesFilter(fiche: Fiche, filter: FicheFilter): boolean {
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

/** The campaign's records passing the filter and matching the text (as the search field does), in order. */
export function filteredFiches(campaign: Campaign, filter: FicheFilter, text: string): Fiche[] {
  const needle = normalizeSearchText(text);
  return campaign.fiches.filter(
    (fiche) => passesFilter(fiche, filter) && (needle === '' || matches(entryOf(fiche, campaign), needle)),
  );
}

/** A filter and text as the address carries them: nothing for "toutes" and an empty text. */
export function filterQuery(filter: FicheFilter, text: string): Record<string, string> {
  const query: Record<string, string> = {};
  if (filter !== 'toutes') query.filtre = filter;
  if (text !== '') query.q = text;
  return query;
}

export interface FilteredNeighbours {
  previous: Fiche | undefined;
  next: Fiche | undefined;
}

/**
 * The records before and after `id` among those the filter keeps, walking the
 * campaign's order from the record's own place: a record just marked and so
 * no longer kept still has its neighbours.
 */
export function filteredNeighbours(campaign: Campaign | undefined, id: number, filter: FicheFilter, text: string): FilteredNeighbours {
  if (!campaign) return { previous: undefined, next: undefined };
  const position = campaign.fiches.findIndex((fiche) => fiche.id === id);
  if (position < 0) return { previous: undefined, next: undefined };
  const kept = new Set(filteredFiches(campaign, filter, text));
  let previous: Fiche | undefined;
  for (let i = position - 1; i >= 0 && !previous; i--) if (kept.has(campaign.fiches[i]!)) previous = campaign.fiches[i];
  let next: Fiche | undefined;
  for (let i = position + 1; i < campaign.fiches.length && !next; i++) if (kept.has(campaign.fiches[i]!)) next = campaign.fiches[i];
  return { previous, next };
}

/**
 * The next record of the campaign not marked done, after `id` and wrapping
 * once; never the record itself.
 */
export function nextToDo(campaign: Campaign | undefined, id: number): Fiche | undefined {
  if (!campaign) return undefined;
  const count = campaign.fiches.length;
  const position = campaign.fiches.findIndex((fiche) => fiche.id === id);
  // A record not in the campaign: its first record not done.
  if (position < 0) return campaign.fiches.find((fiche) => !isDone(fiche));
  for (let step = 1; step < count; step++) {
    const fiche = campaign.fiches[(position + step) % count]!;
    if (fiche.id !== id && !isDone(fiche)) return fiche;
  }
  return undefined;
}
