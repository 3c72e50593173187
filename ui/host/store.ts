// Key-value store service: one store per file of the program data folder.
import { invoke } from './bridge';

export interface Store {
  readonly name: string;
  readonly rid: number;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export async function openStore(name: string): Promise<Store> {
  const rid = await invoke<number>('store', 'load', { path: name });
  return { name, rid };
}

/**
 * Steps into a stored value's nested arrays and objects: a member name, "*" for
 * every element of an array or member of an object, or a list of the member
 * names a step takes (literal names: a "*" there is the member named "*"; on an
 * array it takes nothing).
 */
export type PathPattern = readonly (string | readonly string[])[];

/**
 * An absent key gives undefined; a stored null stays null. With `without`, the
 * members that pattern reaches (its last step names them) are left out.
 */
export async function storeGet<T = JsonValue>(store: Store, key: string, without?: PathPattern): Promise<T | undefined> {
  const args = without ? { rid: store.rid, key, without } : { rid: store.rid, key };
  const [value, exists] = await invoke<[T, boolean]>('store', 'get', args);
  return exists ? value : undefined;
}

/**
 * What `pattern` reaches in a stored value, in its order: the index or name
 * taken at each "*" step and the name taken at each list step, and the member.
 */
export type PathMatch<T> = [steps: (number | string)[], value: T];

/** Every member `pattern` reaches in the value of `key` (none when the key is absent). */
export async function storeGetMatches<T = JsonValue>(store: Store, key: string, pattern: PathPattern): Promise<PathMatch<T>[]> {
  return invoke<PathMatch<T>[]>('store', 'get_matches', { rid: store.rid, key, pattern });
}

export async function storeSet(store: Store, key: string, value: unknown): Promise<void> {
  await invoke('store', 'set', { rid: store.rid, key, value });
}

/**
 * Stores the value whose JSON text is given in parts (cut wherever the caller
 * likes; the host joins them before reading the text). One call per part, each
 * posted once the previous one is answered, so no single message is large.
 */
export async function storeSetText(store: Store, key: string, parts: readonly string[]): Promise<void> {
  const count = Math.max(parts.length, 1);
  for (let part = 0; part < count; part++) {
    await invoke('store', 'set_text', { rid: store.rid, key, text: parts[part] ?? '', part, last: part === count - 1 });
  }
}

/** A value put at a path inside a stored value: array indexes and member names, from the value's top. */
export interface StoreChange {
  path: readonly (string | number)[];
  value: unknown;
}

/**
 * Puts each change's value at its path inside the value of `key`, the rest of
 * the value left as it is; refused (nothing changed) when the key is absent or
 * a path leads to no value.
 */
export async function storeSetAt(store: Store, key: string, changes: readonly StoreChange[]): Promise<void> {
  await invoke('store', 'set_at', { rid: store.rid, key, changes });
}

export async function storeDelete(store: Store, key: string): Promise<boolean> {
  return invoke<boolean>('store', 'delete', { rid: store.rid, key });
}

export async function storeSave(store: Store): Promise<void> {
  await invoke('store', 'save', { rid: store.rid });
}

/** One store file opened at most once per run, shared by every caller. */
export interface StoreOpener {
  /** The store, opened by the first call; a failed open is not kept, so the next call tries again. */
  open(): Promise<Store>;
  /** Drops the kept handle, as at the start of a new run (tests use a fresh profile each time). */
  forget(): void;
}

export function storeOpener(name: string): StoreOpener {
  let opened: Promise<Store> | undefined;
  return {
    open() {
      if (!opened) {
        opened = openStore(name);
        opened.catch(() => {
          opened = undefined;
        });
      }
      return opened;
    },
    forget() {
      opened = undefined;
    },
  };
}
