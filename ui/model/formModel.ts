// The form model of a check record: the conversion between the server's
// edit-format attributes and the form's values, the values a save writes, the
// date checks before it and the verification of its read-back. No effects: the
// writes themselves are in formWrites.ts.
import { CaError } from '../client/caError';
import { numberFrom, textForm } from '../client/json';
import { unescapedText } from '../client/readers';
import { trimmed } from '../client/text';
import type { EditAttributes } from '../client/webService';
import type { EditValueRecord, Fiche } from './cache';
import { dateProblem, dateProblemBrief, dateProblemText, shownDate } from './dates';
import type { FieldGroup, FieldLeaf } from './schema';
import { doneListId, fieldSections } from './schema';
import { listOptions, yesNoPair } from './lists';

export { formatSortDate, isValidFormDate } from './dates';

/** A changed date leaf the server would refuse: where it is and why, in the user's words. */
export interface DateFault {
  field: string;
  leaf: string;
  label: string;
  /** Shown next to the field: "Le 31/02/2024 n'existe pas.", or the expected format. */
  message: string;
  /** The same cause within the save bar's sentence. */
  brief: string;
}

/** A save stopped before sending anything: changed dates the server would refuse. */
export class DateRefusal extends CaError {
  constructor(readonly faults: readonly DateFault[]) {
    super(`Date invalide : ${faults.map((fault) => `${fault.label} (${fault.brief})`).join(', ')}.`);
  }
}

/** A leaf's value: an item id (checkbox, select) or a text; the empty text means no value. */
export type FormValue = number | string;
/** Field code → leaf code → value, for every field of the editable sections. */
export type FormModel = Record<string, Record<string, FormValue>>;
export type DoneStatus = 'oui' | 'non' | '';

/** The fields that may be written: those of the sections that are not read-only. */
export const editableFields: ReadonlyMap<string, FieldGroup> = new Map(
  fieldSections.filter((section) => !section.readonly).flatMap((section) => section.fields.map((field) => [field.code, field] as const)),
);

const sortSuffix = '_sort_';

function isDisplayedSubValue(name: string, value: unknown): boolean {
  return name !== 'locale' && !name.endsWith(sortSuffix) && value !== '' && value !== null && value !== undefined;
}

/** The value record the form shows: the first holding a real sub-value, else the first, else an empty one. */
export function pickEditValue(records: readonly EditValueRecord[]): EditValueRecord {
  const filled = records.find((record) => Object.entries(record).some(([name, value]) => isDisplayedSubValue(name, value)));
  return filled ?? records[0] ?? {};
}

function leafValue(leaf: FieldLeaf, record: EditValueRecord): FormValue {
  const own = Object.hasOwn(record, leaf.code) ? record[leaf.code] : undefined;
  switch (leaf.widget) {
    case 'date': {
      const sort = Object.hasOwn(record, leaf.code + sortSuffix) ? record[leaf.code + sortSuffix] : undefined;
      return typeof sort === 'string' ? shownDate(typeof own === 'string' ? own : '', sort) : '';
    }
    case 'checkbox':
    case 'select': {
      if (typeof own === 'number') return own;
      if (own === undefined || own === null || own === '') return '';
      const id = numberFrom(own);
      return Number.isFinite(id) && id !== 0 ? id : '';
    }
    case 'text':
      // The server escapes "<" in what it stores: the form shows and compares the text itself.
      return own === undefined || own === null ? '' : unescapedText(textForm(own));
    case 'readonly':
      return own === undefined || own === null ? '' : textForm(own);
  }
}

/** A new model from the record's edit attributes: every editable field, every leaf (read-only ones too). */
export function buildFormModel(fiche: Fiche): FormModel {
  const attributes = fiche.editAttributes ?? {};
  const model: FormModel = {};
  for (const field of editableFields.values()) {
    const record = pickEditValue(Object.hasOwn(attributes, field.code) ? attributes[field.code]! : []);
    const values: Record<string, FormValue> = {};
    for (const leaf of field.leaves) values[leaf.code] = leafValue(leaf, record);
    model[field.code] = values;
  }
  return model;
}

/** The server's mark as cached: the edit attributes first (through list 125), then the display values. */
export function storedDoneStatus(fiche: Fiche): DoneStatus {
  const pair = yesNoPair(doneListId);
  const edit = fiche.editAttributes?.done;
  if (pair && edit && edit.length > 0) {
    const id = numberFrom(edit[0]!.done);
    if (id === pair.oui) return 'oui';
    if (id === pair.non) return 'non';
  }
  for (const value of fiche.attributes?.done ?? []) {
    let text: unknown = value;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) text = value.done;
    if (typeof text !== 'string') continue;
    const word = trimmed(text).toLowerCase();
    if (word === 'oui' || word === 'non') return word;
  }
  return '';
}

function isEmptyValue(value: FormValue | undefined | null): boolean {
  return value === undefined || value === null || value === '';
}

/** The value the form showed for a leaf is still there: the user did not change it. */
function isUntouched(leaf: FieldLeaf, value: FormValue | undefined, shown: EditValueRecord): boolean {
  return (value ?? '') === leafValue(leaf, shown);
}

/**
 * The written record of a field: `locale` and every non-empty leaf value, in
 * leaf order. A date leaf left as shown carries the server's own text, so that
 * a qualifier ("vers", "après"…) the form cannot express is kept.
 */
export function writtenRecord(field: FieldGroup, values: Record<string, FormValue> | undefined, shown: EditValueRecord): EditValueRecord {
  const record: EditValueRecord = { locale: 'fr_FR' };
  for (const leaf of field.leaves) {
    const value = values?.[leaf.code];
    if (isEmptyValue(value)) continue;
    const own = Object.hasOwn(shown, leaf.code) ? shown[leaf.code] : undefined;
    const keepsOwn = leaf.widget === 'date' && typeof own === 'string' && trimmed(own) !== '' && isUntouched(leaf, value, shown);
    record[leaf.code] = keepsOwn ? own : value!;
  }
  return record;
}

/** Another value record of the attribute, written back as the server gave it (without sortable forms). */
function keptRecord(record: EditValueRecord): EditValueRecord {
  const kept: EditValueRecord = { locale: typeof record.locale === 'string' && record.locale !== '' ? record.locale : 'fr_FR' };
  for (const [name, value] of Object.entries(record)) {
    if (isDisplayedSubValue(name, value)) kept[name] = value;
  }
  return kept;
}

function hasSubValue(record: EditValueRecord): boolean {
  return Object.entries(record).some(([name, value]) => isDisplayedSubValue(name, value));
}

/**
 * The new values of a field: the server's records in their order, the form's
 * record replaced by the written one, every other record with a sub-value kept
 * as it was (a location history), records without any dropped.
 */
export function fieldValues(written: EditValueRecord, stored: readonly EditValueRecord[], shown: EditValueRecord): EditValueRecord[] {
  const values: EditValueRecord[] = [];
  const formIndex = stored.indexOf(shown);
  stored.forEach((record, index) => {
    if (index === formIndex) {
      if (hasSubValue(written)) values.push(written);
    } else if (hasSubValue(record)) {
      values.push(keptRecord(record));
    }
  });
  if (formIndex < 0 && hasSubValue(written)) values.push(written);
  return values;
}

/** The changed date leaves the server would refuse, in field and leaf order; dates left as shown pass. */
export function dateFaults(fields: readonly FieldGroup[], model: FormModel, shown: ReadonlyMap<string, EditValueRecord>): DateFault[] {
  const faults: DateFault[] = [];
  for (const field of fields) {
    for (const leaf of field.leaves) {
      const value = model[field.code]?.[leaf.code];
      if (leaf.widget !== 'date' || isEmptyValue(value) || isUntouched(leaf, value, shown.get(field.code)!)) continue;
      const problem = dateProblem(typeof value === 'string' ? value : String(value));
      if (problem) {
        faults.push({ field: field.code, leaf: leaf.code, label: leaf.label, message: dateProblemText(problem), brief: dateProblemBrief(problem) });
      }
    }
  }
  return faults;
}

/** A sub-value as text, the server's entity escaping undone. */
function comparable(value: unknown): string {
  return unescapedText(textForm(value));
}

/** Leaves whose written value the server does not hold, by label, in field and leaf order. */
export function missingLabels(readBack: EditAttributes, fields: readonly FieldGroup[], written: ReadonlyMap<string, EditValueRecord[]>): string[] {
  const labels: string[] = [];
  for (const field of fields) {
    const stored = readBack[field.code] ?? [];
    for (const leaf of field.leaves) {
      if (leaf.widget === 'date' || leaf.widget === 'readonly') continue;
      const stores = (record: EditValueRecord): boolean => {
        if (!Object.hasOwn(record, leaf.code)) return true;
        const expected = comparable(record[leaf.code]);
        return stored.some((held) => Object.hasOwn(held, leaf.code) && comparable(held[leaf.code]) === expected);
      };
      if (!written.get(field.code)!.every(stores)) labels.push(leaf.label);
    }
  }
  return labels;
}

export function storedRecords(held: Readonly<EditAttributes>, code: string): EditValueRecord[] {
  return Object.hasOwn(held, code) ? held[code]! : [];
}

/** The leaf values the form shows for a field held as these value records. */
export function fieldFormValues(field: FieldGroup, records: readonly EditValueRecord[]): Record<string, FormValue> {
  const record = pickEditValue(records);
  const values: Record<string, FormValue> = {};
  for (const leaf of field.leaves) values[leaf.code] = leafValue(leaf, record);
  return values;
}

export function changedFields(changedCodes: readonly string[]): FieldGroup[] {
  return [...new Set(changedCodes)].filter((code) => editableFields.has(code)).map((code) => editableFields.get(code)!);
}

/** The server's mark in an edit-format reply (through list 125). */
export function serverDoneStatus(current: Readonly<EditAttributes>): DoneStatus {
  const pair = yesNoPair(doneListId);
  const records = storedRecords(current, 'done');
  if (!pair || records.length === 0) return '';
  const id = numberFrom(records[0]!.done);
  return id === pair.oui ? 'oui' : id === pair.non ? 'non' : '';
}

/** The server's value records of the editable fields as a form was built from them, by field code. */
export type FormBase = Record<string, EditValueRecord[]>;

/** The field records of a record's edit attributes, copied: what a form is based on. */
export function formBaseOf(attributes: Readonly<EditAttributes> | undefined): FormBase {
  const base: FormBase = {};
  if (attributes === undefined) return base;
  for (const code of editableFields.keys()) base[code] = JSON.parse(JSON.stringify(storedRecords(attributes, code))) as EditValueRecord[];
  return base;
}

/** Two fields' leaf values alike, an absent leaf reading as empty. */
export function sameLeaves(a: Readonly<Record<string, FormValue>> | undefined, b: Readonly<Record<string, FormValue>> | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((key) => (a[key] ?? '') === (b[key] ?? ''));
}

/**
 * A changed field against the server's records, as the form would show them:
 * already holding the value (`same`), still at the base the edit started from
 * (`write`), or changed to something else meanwhile (`conflict`; also when
 * the base is not known).
 */
export function fieldVerdict(
  field: FieldGroup,
  mine: Readonly<Record<string, FormValue>> | undefined,
  base: readonly EditValueRecord[] | null,
  current: readonly EditValueRecord[],
): 'same' | 'write' | 'conflict' {
  const held = fieldFormValues(field, current);
  if (sameLeaves(held, mine)) return 'same';
  if (base !== null && sameLeaves(held, fieldFormValues(field, base))) return 'write';
  return 'conflict';
}

function leafText(listId: number | undefined, value: FormValue): string {
  if (listId === undefined || typeof value !== 'number') return String(value);
  return listOptions(listId).find((option) => option.id === value)?.label ?? String(value);
}

/** A field's values as one line: each filled leaf (named when the field has several), or "(vide)". */
export function fieldText(field: FieldGroup, values: Readonly<Record<string, FormValue>>): string {
  const filled = field.leaves.filter((leaf) => leaf.widget !== 'readonly' && (values[leaf.code] ?? '') !== '');
  if (filled.length === 0) return '(vide)';
  const texts = filled.map((leaf) => leafText(leaf.listId, values[leaf.code]!));
  return field.leaves.length === 1 ? texts[0]! : filled.map((leaf, index) => `${leaf.label} : ${texts[index]}`).join(' ; ');
}

export function doneText(value: DoneStatus): string {
  return value === 'oui' ? 'Objet récolé' : value === 'non' ? 'Non récolé' : 'non renseigné';
}

/** A field the server changed since the form was read: not written, the user chooses. */
export interface FieldConflict {
  code: string;
  label: string;
  /** The server's value as the form would show it. */
  server: string;
  /** The server's value records. */
  serverRecords: EditValueRecord[];
}

/** What a save did, field by field. */
export interface SaveOutcome {
  /** The changes went to the outbox (the server out of reach, or the record already waiting there). */
  queued: boolean;
  /** Fields written and verified. */
  written: string[];
  /** Fields the server already held as saved: nothing written for them. */
  alreadyHeld: string[];
  conflicts: FieldConflict[];
  /** Fields not in the save that the server changed since the form was read: code → the server's records. */
  updated: FormBase;
}

/** "Le serveur n'a pas enregistré : …" naming the leaves not stored. */
export function notStoredMessage(missing: readonly string[]): string {
  return `Le serveur n'a pas enregistré : ${missing.join(', ')}. Modification refusée côté CollectiveAccess.`;
}
