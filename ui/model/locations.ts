// Where a check record's object stands, and the campaign's records grouped by
// it: a campaign is worked room by room, shelf by shelf. Locations sort as a
// registrar reads them ("Salle 2" before "Salle 10"); records with no known
// location come last.
import { numberFrom } from '../client/json';
import { cleanText } from '../client/text';
import type { Fiche } from './cache';
import { pickEditValue } from './formModel';
import { isDone } from './outbox';
import { listOptions } from './lists';

/** The heading (and the filter's entry) of the records with no known location. */
export const noLocation = 'Sans localisation';

const checkField = 'mention_localisation';
const checkLeaf = 'mention_localisation_loc';
const locationList = 93;
// The object's own location, when its catalogue carries one as an attribute.
const objectLocationCodes = ['localisation', 'emplacement'];

const natural = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** Natural order of location texts: numbers inside compare as numbers, case and accents aside. */
function compareLocations(a: string, b: string): number {
  return natural.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function firstText(values: readonly unknown[] | undefined, code: string): string {
  for (const value of values ?? []) {
    const raw = isRecord(value) ? value[code] : value;
    if (raw === undefined || raw === null || isRecord(raw)) continue;
    const text = cleanText(String(raw));
    if (text !== '') return text;
  }
  return '';
}

// The edit attributes follow every save; the display values only the next refresh.
function editedLocation(fiche: Fiche): string | undefined {
  if (fiche.editAttributes === undefined) return undefined;
  const records = Object.hasOwn(fiche.editAttributes, checkField) ? fiche.editAttributes[checkField]! : [];
  const id = numberFrom(pickEditValue(records)[checkLeaf]);
  if (!Number.isFinite(id) || id === 0) return '';
  const option = listOptions(locationList).find((candidate) => candidate.id === id);
  // An item the cached list lacks: the display values may still name it.
  return option === undefined ? undefined : cleanText(option.label);
}

/** The record's location at the check, else its object's; "" when neither is known. */
export function ficheLocation(fiche: Fiche): string {
  const atCheck = editedLocation(fiche) ?? firstText(fiche.attributes?.[checkField], checkLeaf);
  if (atCheck !== '') return atCheck;
  for (const code of objectLocationCodes) {
    const own = firstText(fiche.object?.attributes?.[code], code);
    if (own !== '') return own;
  }
  return '';
}

/** The location a record is grouped under: its own, or `noLocation`. */
export function locationKey(fiche: Fiche): string {
  const location = ficheLocation(fiche);
  return location === '' ? noLocation : location;
}

export interface LocationGroup {
  location: string;
  fiches: Fiche[];
  /** Records of the group marked done. */
  done: number;
}

/**
 * Items grouped under their location in natural order, `noLocation` (or "")
 * last; within a group, the order given.
 */
export function inLocationOrder<T>(items: readonly T[], locationOf: (item: T) => string): { location: string; items: T[] }[] {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const location = locationOf(item) || noLocation;
    const group = groups.get(location);
    if (group) group.push(item);
    else groups.set(location, [item]);
  }
  return [...groups.entries()]
    .map(([location, grouped]) => ({ location, items: grouped }))
    .sort((a, b) => {
      if (a.location === noLocation || b.location === noLocation) return Number(a.location === noLocation) - Number(b.location === noLocation);
      return compareLocations(a.location, b.location);
    });
}

/**
 * The records grouped by location in natural order, "Sans localisation" last;
 * within a group, the order given. A record held twice is listed twice.
 */
export function groupByLocation(fiches: readonly Fiche[]): LocationGroup[] {
  return inLocationOrder(fiches, ficheLocation).map(({ location, items }) => ({
    location,
    fiches: items,
    done: items.filter(isDone).length,
  }));
}

/** The records in the order the groups list them. */
export function locationOrder(fiches: readonly Fiche[]): Fiche[] {
  return groupByLocation(fiches).flatMap((group) => group.fiches);
}

/** "Salle 1 — 3 / 12 récolées" */
export function groupHeading(group: LocationGroup): string {
  return `${group.location} — ${group.done} / ${group.fiches.length} récolées`;
}

/** The campaign's locations in group order, each with its number of records: the location filter's entries. */
export function locationCounts(fiches: readonly Fiche[]): { location: string; count: number }[] {
  return groupByLocation(fiches).map((group) => ({ location: group.location, count: group.fiches.length }));
}
