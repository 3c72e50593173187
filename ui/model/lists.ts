// The list cache: value-list id → its items as the server returned them. An
// empty entry (a list whose fetch failed) counts as cached. Observable, so a
// drop-down shows a list as soon as it arrives. Also the list fetching and the
// reading of yes/no lists.
import { shallowReactive, toRaw } from 'vue';
import type { ConnectionSettings, ListOption } from '../client/records';
import { trimmed } from '../client/text';
import { findListItems, type AuthToken } from '../client/webService';
import { runInLanes, type LanePool, type LanePriority } from './lanes';

export type ListOptionCache = Map<number, ListOption[]>;

/** The run's list cache, in the order in which ids first entered it. */
export const listOptionCache: ListOptionCache = shallowReactive(new Map<number, ListOption[]>());

/** The cached items of a list; an empty list when it is not cached. */
export function listOptions(listId: number): ListOption[] {
  return listOptionCache.get(listId) ?? [];
}

export function hasListEntry(listId: number): boolean {
  return listOptionCache.has(listId);
}

/** True when every id has an entry (an empty entry counts). */
export function hasLists(listIds: readonly number[]): boolean {
  return listIds.every((id) => listOptionCache.has(id));
}

export function setListOptions(listId: number, items: ListOption[]): void {
  listOptionCache.set(listId, items);
}

/** All entries as [list id, items] pairs, in the cache's order. */
export function listEntries(): [number, ListOption[]][] {
  return [...toRaw(listOptionCache).entries()];
}

/** Puts each pair into the cache, replacing an entry with the same id. */
export function restoreLists(pairs: readonly (readonly [number, ListOption[]])[]): void {
  for (const [id, items] of pairs) listOptionCache.set(id, items);
}

export function clearLists(): void {
  listOptionCache.clear();
}

export interface YesNoPair {
  oui: number;
  non: number;
}

/** The list's items: the cached entry, else fetched and cached. A failed fetch caches nothing. */
export async function fetchList(settings: ConnectionSettings, token: AuthToken, listId: number): Promise<ListOption[]> {
  const cached = listOptionCache.get(listId);
  if (cached) return cached;
  const items = await findListItems(settings, token, listId);
  setListOptions(listId, items);
  return items;
}

/**
 * Gives every list an entry, fetching the missing ones over the pool's lanes; a
 * list that could not be fetched is cached empty. Never raises.
 */
export async function preloadLists(pool: LanePool, listIds: readonly number[], priority: LanePriority = 'normal'): Promise<void> {
  const missing = listIds.filter((id) => !listOptionCache.has(id));
  try {
    await runInLanes(
      pool,
      missing.length,
      async (lane, index) => {
        const id = missing[index]!;
        try {
          await lane.read((token) => fetchList(pool.settings, token, id));
        } catch {
          setListOptions(id, []);
        }
      },
      undefined,
      priority,
    );
  } catch {
    // A lane that could not sign in: what it would have fetched is cached empty below.
  }
  for (const id of missing) if (!listOptionCache.has(id)) setListOptions(id, []);
}

function qualifiesYes(item: ListOption): boolean {
  const idno = String(item.idno).toLowerCase();
  return idno === 'oui' || idno.endsWith('_oui') || trimmed(String(item.label)).toLowerCase() === 'oui';
}

function qualifiesNo(item: ListOption): boolean {
  let idno = String(item.idno).toLowerCase();
  if (idno.endsWith('_')) idno = idno.slice(0, -1);
  return idno === 'non' || idno.endsWith('_non') || trimmed(String(item.label)).toLowerCase() === 'non';
}

/** The yes and no item ids of a cached yes/no list; none unless both are found. */
export function yesNoPair(listId: number): YesNoPair | undefined {
  const items = listOptionCache.get(listId);
  if (!items) return undefined;
  let oui: number | undefined;
  let non: number | undefined;
  for (const item of items) {
    if (oui === undefined && qualifiesYes(item)) oui = item.id;
    else if (non === undefined && qualifiesNo(item)) non = item.id;
  }
  return oui !== undefined && non !== undefined ? { oui, non } : undefined;
}
