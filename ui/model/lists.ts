// The list cache: value-list id → its items as the server returned them. An
// empty entry (a list whose fetch failed) counts as cached. Observable, so a
// drop-down shows a list as soon as it arrives.
import { shallowReactive, toRaw } from 'vue';
import type { ListOption } from '../client/records';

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
