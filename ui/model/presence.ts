// What each value of the museum's presence list says about the object: seen,
// not seen, or something else (destroyed, deposited elsewhere…). By default the
// words of the value tell; the museum may class a value otherwise, kept in
// "config.json" under `presenceClasses` (only the values whose class differs
// from what the words say). The counters, filters, report and export follow it.
import { shallowRef } from 'vue';
import { storeDelete, storeGet, storeSave, storeSet } from '../host/store';
import { trimmed } from '../client/text';
import { listOptions } from './lists';
import { presenceListId } from './schema';
import { openConfigStore } from './settings';

export type PresenceClass = 'vu' | 'non vu' | 'autre';

export const presenceClasses: readonly PresenceClass[] = ['vu', 'non vu', 'autre'];

/** The key of "config.json" that holds the museum's own classes. */
const presenceClassesKey = 'presenceClasses';

// Compared without accents or letter case.
function words(text: string): string[] {
  return trimmed(text)
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((word) => word !== '');
}

// Each word with its feminine and plural forms ("vue", "vus", "présentes").
const seenWords = ['vu', 'present', 'localise', 'retrouve'];
const notSeenWords = ['manquant', 'absent', 'introuvable', 'disparu'];
const negations = ['non', 'pas'];

function isForm(word: string, stems: readonly string[]): boolean {
  return stems.some((stem) => word === stem || word === `${stem}e` || word === `${stem}s` || word === `${stem}es`);
}

/**
 * The class the words of a presence value give: "non vu", "manquant",
 * "absent", "introuvable", "disparu", "non localisé" say not seen; "vu",
 * "présent", "localisé", "retrouvé" say seen; anything else is another case.
 */
export function defaultPresenceClass(text: string): PresenceClass {
  const found = words(text);
  if (found.some((word) => isForm(word, notSeenWords))) return 'non vu';
  let seen = false;
  for (const [index, word] of found.entries()) {
    if (!isForm(word, seenWords)) continue;
    if (index > 0 && negations.includes(found[index - 1]!)) return 'non vu';
    seen = true;
  }
  return seen ? 'vu' : 'autre';
}

// The museum's own classes, by value as trimmed; replaced as a whole so that a
// count reads it once and follows its changes.
const chosen = shallowRef<ReadonlyMap<string, PresenceClass>>(new Map());

function isPresenceClass(value: unknown): value is PresenceClass {
  return typeof value === 'string' && (presenceClasses as readonly string[]).includes(value);
}

// What the words of each value met say, worked out once per value (the lists of thousands of records ask often).
const byWords = new Map<string, PresenceClass>();

function wordsClass(text: string): PresenceClass {
  let found = byWords.get(text);
  if (found === undefined) {
    found = defaultPresenceClass(text);
    byWords.set(text, found);
  }
  return found;
}

/** The class of a presence value: the museum's choice, else what its words say. */
export function presenceClass(text: string): PresenceClass {
  const key = trimmed(text);
  return chosen.value.get(key) ?? wordsClass(key);
}

/** For counting many values: the classes as they are now, read once. */
export function presenceClassifier(): (text: string) => PresenceClass {
  const choices = chosen.value;
  return (text) => {
    const key = trimmed(text);
    return choices.get(key) ?? wordsClass(key);
  };
}

/** Reads the museum's classes from "config.json"; an unreadable entry is left out. */
export async function loadPresenceClasses(): Promise<void> {
  const stored = await storeGet<unknown>(await openConfigStore(), presenceClassesKey);
  const classes = new Map<string, PresenceClass>();
  if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) {
    for (const [text, value] of Object.entries(stored)) if (isPresenceClass(value)) classes.set(trimmed(text), value);
  }
  chosen.value = classes;
}

/** Classes one value and stores the museum's classes; the shown class changes only once stored. */
export async function setPresenceClass(text: string, value: PresenceClass): Promise<void> {
  const key = trimmed(text);
  const next = new Map(chosen.value);
  if (value === defaultPresenceClass(key)) next.delete(key);
  else next.set(key, value);
  const store = await openConfigStore();
  if (next.size === 0) await storeDelete(store, presenceClassesKey);
  else await storeSet(store, presenceClassesKey, Object.fromEntries(next));
  await storeSave(store);
  chosen.value = next;
}

/** Forgets the museum's classes (a new run's start). */
export function resetPresenceClasses(): void {
  chosen.value = new Map();
}

/** The presence values to class: the list's, then those met in the records and not in it. */
export function presenceValues(met: Iterable<string>): string[] {
  const values: string[] = [];
  const seen = new Set<string>();
  const add = (text: string): void => {
    const key = trimmed(text);
    if (key === '' || seen.has(key)) return;
    seen.add(key);
    values.push(key);
  };
  for (const option of listOptions(presenceListId)) add(String(option.label));
  for (const text of met) add(text);
  return values;
}
