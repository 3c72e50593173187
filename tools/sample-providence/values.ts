// Turning a written value record into what the server stores, with a real
// Providence server's leniency: an unknown list item drops the whole value,
// an unknown sub-element is ignored, an invalid date refuses the write. Texts
// are stored with "<" escaped as "&lt;" ("&" is left alone, so writing the
// stored text back stores it unchanged).
import { parseDate } from './dates';
import type { Element } from './elements';
import { findItem } from './lists';
import type { SubValue, ValueList } from './types';

export type Normalized =
  | { kind: 'value'; locale: string; subs: Record<string, SubValue> }
  | { kind: 'drop' }
  | { kind: 'error'; message: string };

function isEmpty(v: unknown): boolean {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

function asText(v: unknown): string {
  return typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : JSON.stringify(v);
}

function escapedText(text: string): string {
  return text.replace(/</g, '&lt;');
}

function listItemId(lists: Map<number, ValueList>, listId: number, v: unknown): number | undefined {
  if (typeof v === 'number' || (typeof v === 'string' && /^\s*\d+\s*$/.test(v))) {
    const id = Number(v);
    return findItem(lists, listId, id) ? id : undefined;
  }
  if (typeof v === 'string') return lists.get(listId)?.items.find((i) => i.idno === v.trim())?.itemId;
  return undefined;
}

/** Normalises one written value record of an element. A record whose
 *  sub-values are all empty is dropped: there is nothing to store. */
export function normalizeValue(element: Element, lists: Map<number, ValueList>, input: unknown): Normalized {
  const record: Record<string, unknown> =
    input !== null && typeof input === 'object' && !Array.isArray(input)
      ? (input as Record<string, unknown>)
      : { [element.code]: input };
  const locale = typeof record.locale === 'string' && record.locale !== '' ? record.locale : 'fr_FR';
  const subs: Record<string, SubValue> = {};
  let filled = false;
  for (const sub of element.subs) {
    const raw = record[sub.code];
    if (sub.kind === 'list') {
      if (isEmpty(raw)) {
        subs[sub.code] = null;
        continue;
      }
      const id = listItemId(lists, sub.listId!, raw);
      if (id === undefined) return { kind: 'drop' };
      subs[sub.code] = id;
      filled = true;
    } else if (sub.kind === 'date') {
      const parsed = isEmpty(raw) ? { display: '', sort: null } : parseDate(asText(raw));
      if (!parsed) return { kind: 'error', message: `Date ${asText(raw)} is invalid for ${sub.label}` };
      subs[sub.code] = parsed.display;
      subs[`${sub.code}_sort_`] = parsed.sort;
      if (parsed.sort !== null) filled = true;
    } else {
      subs[sub.code] = isEmpty(raw) ? null : escapedText(asText(raw));
      if (!isEmpty(raw)) filled = true;
    }
  }
  return filled ? { kind: 'value', locale, subs } : { kind: 'drop' };
}
