// Readers of the server's item replies: pure functions that turn the deeply
// nested display format into plain values. They never fail on an absent or null
// member; the one exception is a malformed `related` list (see relatedItems).
import type { JsonValue } from '../host/store';
import { firstPresent, isContainer, isMissing, isTrue, member, memberOrder, memberValues, numberFrom, textForm } from './json';
import { trimmed } from './text';

export { memberOrder } from './json';

/** One occurrence or object related to an item. */
export interface RelatedItem {
  id: number;
  label: string;
  idno?: string;
  typeId?: number;
  relationshipTypename?: string | null;
  relationshipTypeCode?: string | null;
}

/** The related occurrences and objects of one item. */
export interface RelatedLinks {
  occurrences: RelatedItem[];
  objects: RelatedItem[];
}

const occurrencePrefix = 'ca_occurrences.';

/** The item's preferred label: the "fr_FR" one, else the first locale's; "" when there is none. */
export function preferredLabel(item: unknown): string {
  const labels = member(item, 'preferred_labels');
  if (!isTrue(labels)) return '';
  // The edit format lists label records, each with its `locale`.
  if (Array.isArray(labels)) {
    const record = labels.find((label) => member(label, 'locale') === 'fr_FR') ?? labels[0];
    const name = member(record, 'name');
    return isMissing(name) ? '' : textForm(name);
  }
  const french = member(labels, 'fr_FR');
  // An existing "fr_FR" wins even when empty: other locales are then not consulted.
  const locale = isMissing(french) ? memberValues(labels)[0] : french;
  const first = memberValues(locale)[0];
  const name = member(first, 'name');
  return isMissing(name) ? '' : textForm(name);
}

const namedEntities: Readonly<Record<string, string>> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

/**
 * A server text with its HTML entity escaping undone ("&lt;" gives "<"), in one
 * pass so that "&amp;lt;" gives "&lt;"; an unknown entity stays as it is.
 */
export function unescapedText(text: string): string {
  return text.replace(/&(#\d+|#x[\da-f]+|[a-z]+);/gi, (whole, name: string) => {
    if (name.startsWith('#')) {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1));
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return namedEntities[name.toLowerCase()] ?? whole;
  });
}

/** The values of one attribute member, nested two levels deep, as one flat list. */
export function flattenValues(value: unknown): JsonValue[] {
  const values: JsonValue[] = [];
  for (const outer of memberValues(value)) {
    if (!isContainer(outer)) continue;
    for (const inner of memberValues(outer)) {
      if (inner === null || inner === undefined) continue;
      if (Array.isArray(inner)) values.push(...(inner as JsonValue[]));
      else values.push(inner as JsonValue);
    }
  }
  return values;
}

/** The flat values of an occurrence attribute, under its prefixed name or, failing that, its bare code. */
export function attributeValues(item: unknown, code: string): JsonValue[] {
  const prefixed = member(item, occurrencePrefix + code);
  return flattenValues(isMissing(prefixed) ? member(item, code) : prefixed);
}

/**
 * The first non-blank text of an attribute, trimmed: a text value itself, or a
 * record's member named by `subCode` (else the record's first member).
 */
export function firstText(item: unknown, code: string, subCode?: string): string {
  for (const value of attributeValues(item, code)) {
    if (typeof value === 'string') {
      const text = trimmed(value);
      if (text !== '') return text;
    } else if (isContainer(value)) {
      // With a sub-element code a record lacking it is passed over: no fallback to its first member.
      const key = subCode !== undefined ? subCode : memberOrder(value)[0];
      if (key === undefined || key === '') continue;
      const inner = member(value, key);
      if (typeof inner === 'string') {
        const text = trimmed(inner);
        if (text !== '') return text;
      }
    }
  }
  return '';
}

/** Codes of the item's "ca_occurrences." members that hold at least one value, in member order. */
export function presentCodes(item: unknown): string[] {
  if (!isContainer(item)) return [];
  return memberOrder(item)
    .filter((name) => name.startsWith(occurrencePrefix))
    .map((name) => name.slice(occurrencePrefix.length))
    .filter((code) => attributeValues(item, code).length > 0);
}

function optionalText(value: unknown): string | null {
  return value === null || typeof value === 'string' ? value : textForm(value);
}

function relatedItem(record: unknown, idMember: string): RelatedItem {
  const item: RelatedItem = {
    id: numberFrom(firstPresent(record, [idMember, 'id', 'row_id'])),
    label: textForm(firstPresent(record, ['name', 'label', 'display_label', 'idno'])),
  };
  const idno = member(record, 'idno');
  if (isTrue(idno)) item.idno = textForm(idno);
  const typeId = member(record, 'item_type_id');
  if (!isMissing(typeId)) item.typeId = numberFrom(typeId);
  const typename = member(record, 'relationship_typename');
  if (typename !== undefined) item.relationshipTypename = optionalText(typename);
  const typeCode = member(record, 'relationship_type_code');
  if (typeCode !== undefined) item.relationshipTypeCode = optionalText(typeCode);
  return item;
}

function relatedList(related: unknown, listName: string, idMember: string): RelatedItem[] {
  const list = member(related, listName);
  if (isMissing(list)) return [];
  if (!Array.isArray(list)) {
    throw new TypeError(`Réponse du serveur invalide : « related.${listName} » n’est pas une liste.`);
  }
  return list.map((record: unknown) => {
    if (record === null) {
      throw new TypeError(`Réponse du serveur invalide : « related.${listName} » contient un élément vide.`);
    }
    return relatedItem(record, idMember);
  });
}

/**
 * The item's related occurrences and objects, repeats kept. Raises (not a
 * CaError) when a related list is not an array or holds null.
 */
export function relatedItems(item: unknown): RelatedLinks {
  const related = member(item, 'related');
  return {
    occurrences: relatedList(related, 'ca_occurrences', 'occurrence_id'),
    objects: relatedList(related, 'ca_objects', 'object_id'),
  };
}
