// The form model of a check record: conversion between the server's edit-format
// attributes and the form's values, the done mark, and the verified save.
import { CaError, isTransportFailure } from '../client/caError';
import { numberFrom, textForm } from '../client/json';
import { unescapedText } from '../client/readers';
import type { ConnectionSettings } from '../client/records';
import { openSession } from './settings';
import { trimmed } from '../client/text';
import { getItemForEdit, putItemAttributes, type AuthToken } from '../client/webService';
import type { EditAttributes } from '../client/webService';
import { toRaw } from 'vue';
import type { EditValueRecord, Fiche } from './cache';
import { findFiche } from './cache';
import { persistCache } from './cacheFile';
import { dateProblem, dateProblemBrief, dateProblemText, shownDate } from './dates';
import { ensureFicheReady } from './loading';
import { writeDuringRefresh } from './sync';
import type { FieldGroup, FieldLeaf } from './schema';
import { doneListId, fieldSections } from './schema';
import { listOptions, yesNoPair } from './lists';
import { hasPendingChange, pendingDoneMark, queueDone, queueFields } from './outbox';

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

/** "oui", "non" or empty: a mark waiting in the outbox, else the server's (`storedDoneStatus`). */
export function doneStatus(fiche: Fiche): DoneStatus {
  return pendingDoneMark(fiche.id) ?? storedDoneStatus(fiche);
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

export function isDone(fiche: Fiche): boolean {
  return doneStatus(fiche) === 'oui';
}

function isRefusedSignIn(error: unknown): boolean {
  return error instanceof CaError && error.status === 401;
}

/**
 * After a write that failed once sent: the server may already have removed the
 * attributes it was asked to replace (it does so even when it refuses a value),
 * so take what it now holds instead of keeping values it no longer has. Skipped
 * when the token itself was refused; a failure here is dropped, the write's own
 * error is what the caller reports.
 */
async function readBackAfterFailedWrite(settings: ConnectionSettings, token: AuthToken, fiche: Fiche, writeError: unknown): Promise<void> {
  if (isRefusedSignIn(writeError)) return;
  try {
    fiche.editAttributes = await getItemForEdit(settings, token, fiche.id);
    await persistCache();
  } catch {
    // The write's error stands.
  }
}

/**
 * Writes, reads the record back and stores the read-back as its edit
 * attributes. Returns the read-back: the caller verifies against it, since the
 * record's own attributes may be replaced meanwhile (a done mark ending).
 */
async function writeVerified(
  settings: ConnectionSettings,
  token: AuthToken,
  fiche: Fiche,
  attributes: Record<string, EditValueRecord[]>,
): Promise<EditAttributes> {
  // A refresh under way reads the record again once this write has ended.
  return writeDuringRefresh(fiche.id, () => writeVerifiedNow(settings, token, fiche, attributes));
}

async function writeVerifiedNow(
  settings: ConnectionSettings,
  token: AuthToken,
  fiche: Fiche,
  attributes: Record<string, EditValueRecord[]>,
): Promise<EditAttributes> {
  try {
    await putItemAttributes(settings, token, fiche.id, attributes);
  } catch (error) {
    await readBackAfterFailedWrite(settings, token, fiche, error);
    throw error;
  }
  const readBack = await getItemForEdit(settings, token, fiche.id);
  fiche.editAttributes = readBack;
  // A refresh that ended meanwhile has put a new copy of the record in the cache: it gets the read-back too.
  const current = findFiche(fiche.id);
  if (current && current !== fiche) current.editAttributes = readBack;
  return readBack;
}

/**
 * What became of a done mark: written and verified, already held by the
 * server (nothing written), waiting in the outbox, or not written because the
 * server holds the other mark, set since the mark shown was read (`server`):
 * the user chooses.
 */
export type DoneOutcome = { kind: 'written' } | { kind: 'already' } | { kind: 'queued' } | { kind: 'conflict'; server: DoneStatus };

/** The server's mark in an edit-format reply. */
export function serverDoneStatus(current: EditAttributes): DoneStatus {
  const pair = yesNoPair(doneListId);
  const records = Object.hasOwn(current, 'done') ? current.done! : [];
  if (!pair || records.length === 0) return '';
  const id = numberFrom(records[0]!.done);
  return id === pair.oui ? 'oui' : id === pair.non ? 'non' : '';
}

/** The record's copies in the cache (a refresh may have put a new one) take the server's edit attributes. */
function storeEditAttributes(fiche: Fiche, current: EditAttributes): void {
  for (const copy of new Set([fiche, findFiche(fiche.id) ?? fiche])) copy.editAttributes = current;
}

function showDone(fiche: Fiche, value: DoneStatus): void {
  if (value === '') return;
  for (const copy of new Set([fiche, findFiche(fiche.id) ?? fiche])) {
    copy.attributes = copy.attributes ?? {};
    copy.attributes.done = [{ done: value }];
  }
}

/**
 * Writes the done mark after reading the server's (in the same sign-in): the
 * mark already there is not written again; the other mark, set on the server
 * since `base` (the mark the user saw) was read, is not overwritten without the
 * user's word. Without `base`, the cached mark stands for it. With the server
 * out of reach, or findings of the record still in the outbox (they go first),
 * the mark goes to the outbox instead.
 */
export async function setDoneStatus(id: number, value: 'oui' | 'non', base?: DoneStatus): Promise<DoneOutcome> {
  const fiche = findFiche(id);
  if (!fiche) return { kind: 'written' };
  if (!yesNoPair(doneListId)) throw new CaError('Liste « Récolement fait » indisponible — synchronisez d’abord.');
  const shown = base ?? storedDoneStatus(fiche);
  if (hasPendingChange(id)) {
    await queueDone(fiche, value, shown);
    return { kind: 'queued' };
  }
  try {
    const { settings, token } = await openSession();
    const current = await getItemForEdit(settings, token, id);
    const held = serverDoneStatus(current);
    const other = value === 'oui' ? 'non' : 'oui';
    if (held === value || (held === other && held !== shown)) {
      storeEditAttributes(fiche, current);
      showDone(fiche, held);
      await persistCache();
      return held === value ? { kind: 'already' } : { kind: 'conflict', server: held };
    }
    await writeDoneWith(settings, token, fiche, value);
    return { kind: 'written' };
  } catch (error) {
    if (!isTransportFailure(error)) throw error;
    await queueDone(findFiche(id) ?? fiche, value, shown);
    return { kind: 'queued' };
  }
}

/** The done mark's verified write, with no outbox: the replay sends through it. */
export async function writeDoneStatus(id: number, value: 'oui' | 'non'): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  if (!yesNoPair(doneListId)) throw new CaError('Liste « Récolement fait » indisponible — synchronisez d’abord.');
  const { settings, token } = await openSession();
  await writeDoneWith(settings, token, fiche, value);
}

async function writeDoneWith(settings: ConnectionSettings, token: AuthToken, fiche: Fiche, value: 'oui' | 'non'): Promise<void> {
  const pair = yesNoPair(doneListId);
  if (!pair) throw new CaError('Liste « Récolement fait » indisponible — synchronisez d’abord.');
  const itemId = value === 'oui' ? pair.oui : pair.non;
  const readBack = await writeVerified(settings, token, fiche, { done: [{ locale: 'fr_FR', done: itemId }] });
  const stored = (readBack.done ?? []).some((record) => numberFrom(record.done) === itemId);
  if (!stored) {
    throw new CaError('Le serveur n’a pas enregistré « Récolement fait ». Modification refusée côté CollectiveAccess.');
  }
  showDone(fiche, value);
  await persistCache();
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
function writtenRecord(field: FieldGroup, values: Record<string, FormValue> | undefined, shown: EditValueRecord): EditValueRecord {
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
function fieldValues(written: EditValueRecord, stored: readonly EditValueRecord[], shown: EditValueRecord): EditValueRecord[] {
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
function dateFaults(fields: readonly FieldGroup[], model: FormModel, shown: ReadonlyMap<string, EditValueRecord>): DateFault[] {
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
function missingLabels(readBack: EditAttributes, fields: readonly FieldGroup[], written: ReadonlyMap<string, EditValueRecord[]>): string[] {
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

function storedRecords(held: Readonly<EditAttributes>, code: string): EditValueRecord[] {
  return Object.hasOwn(held, code) ? held[code]! : [];
}

/** The leaf values the form shows for a field held as these value records. */
export function fieldFormValues(field: FieldGroup, records: readonly EditValueRecord[]): Record<string, FormValue> {
  const record = pickEditValue(records);
  const values: Record<string, FormValue> = {};
  for (const leaf of field.leaves) values[leaf.code] = leafValue(leaf, record);
  return values;
}

function changedFields(changedCodes: readonly string[]): FieldGroup[] {
  return [...new Set(changedCodes)].filter((code) => editableFields.has(code)).map((code) => editableFields.get(code)!);
}

/** The server's value records of the editable fields as a form was built from them, by field code. */
export type FormBase = Record<string, EditValueRecord[]>;

/** The field records of a record's edit attributes, copied: what a form is based on. */
export function formBaseOf(attributes: Readonly<EditAttributes> | undefined): FormBase {
  const base: FormBase = {};
  if (attributes === undefined) return base;
  for (const code of editableFields.keys()) base[code] = structuredClone(toRaw(storedRecords(attributes, code)));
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

/** A save that wrote some fields and found others not stored: the outcome says what became of the rest. */
export class PartlySaved extends CaError {
  constructor(
    message: string,
    readonly outcome: SaveOutcome,
  ) {
    super(message);
  }
}

function queuedOutcome(): SaveOutcome {
  return { queued: true, written: [], alreadyHeld: [], conflicts: [], updated: {} };
}

/**
 * Saves the changed editable fields after reading the record (in the same
 * sign-in): a field still at its `base` (the server's records the form was
 * built from; the cached ones when not given) is written, read back and
 * verified; one already holding the value is left alone; one changed to
 * something else on the server is a conflict, not written. Fields the save
 * did not touch but the server changed are reported as updated. With the
 * server out of reach, or the record already in the outbox, the changes go to
 * the outbox instead (the outbox file written before this answers).
 */
export async function saveFicheFields(id: number, model: FormModel, changedCodes: readonly string[], base?: Readonly<FormBase>): Promise<SaveOutcome> {
  const none: SaveOutcome = { queued: false, written: [], alreadyHeld: [], conflicts: [], updated: {} };
  const fields = changedFields(changedCodes);
  if (!findFiche(id) || fields.length === 0) return none;
  // Without a base given, the cached records stand for it: read first when a refresh left none.
  if (base === undefined && findFiche(id)!.editAttributes === undefined && !hasPendingChange(id)) {
    // Its failure is met again by the save's own read.
    await ensureFicheReady(id).catch(() => undefined);
  }
  const fiche = findFiche(id);
  if (!fiche) return none;
  // What the edit was based on: the server's records as the form showed them.
  const from = base ?? fiche.editAttributes;
  const codes = fields.map((field) => field.code);
  if (from !== undefined) {
    // A refused date would cost the whole attribute on the server: checked before anything is read or sent.
    const badDates = dateFaults(fields, model, new Map(fields.map((field) => [field.code, pickEditValue(storedRecords(from, field.code))] as const)));
    if (badDates.length > 0) throw new DateRefusal(badDates);
  }
  if (hasPendingChange(id)) {
    await queueFields(fiche, model, codes, from);
    return queuedOutcome();
  }
  try {
    return await saveAgainstServer(id, model, fields, from);
  } catch (error) {
    if (!isTransportFailure(error)) throw error;
    await queueFields(findFiche(id) ?? fiche, model, codes, from ?? findFiche(id)?.editAttributes);
    return queuedOutcome();
  }
}

async function saveAgainstServer(id: number, model: FormModel, fields: readonly FieldGroup[], base: Readonly<FormBase> | undefined): Promise<SaveOutcome> {
  const { settings, token } = await openSession();
  const current = await getItemForEdit(settings, token, id);
  const fiche = findFiche(id);
  if (!fiche) return { queued: false, written: [], alreadyHeld: [], conflicts: [], updated: {} };
  const outcome: SaveOutcome = { queued: false, written: [], alreadyHeld: [], conflicts: [], updated: {} };
  const toWrite: FieldGroup[] = [];
  for (const field of fields) {
    const held = storedRecords(current, field.code);
    const verdict = fieldVerdict(field, model[field.code], base === undefined ? null : storedRecords(base, field.code), held);
    if (verdict === 'same') outcome.alreadyHeld.push(field.code);
    else if (verdict === 'write') toWrite.push(field);
    else outcome.conflicts.push({ code: field.code, label: field.label, server: fieldText(field, fieldFormValues(field, held)), serverRecords: held });
  }
  if (base !== undefined) {
    const saved = new Set(fields.map((field) => field.code));
    for (const field of editableFields.values()) {
      if (saved.has(field.code)) continue;
      const held = storedRecords(current, field.code);
      if (!sameLeaves(fieldFormValues(field, held), fieldFormValues(field, storedRecords(base, field.code)))) outcome.updated[field.code] = held;
    }
  }
  if (toWrite.length === 0) {
    storeEditAttributes(fiche, current);
    await persistCache();
    return outcome;
  }
  outcome.written = toWrite.map((field) => field.code);
  const missing = await writeFieldsOver(settings, token, fiche, model, toWrite, current);
  if (missing.length > 0) throw new PartlySaved(notStoredMessage(missing), outcome);
  return outcome;
}

function notStoredMessage(missing: readonly string[]): string {
  return `Le serveur n'a pas enregistré : ${missing.join(', ')}. Modification refusée côté CollectiveAccess.`;
}

/**
 * Writes the fields over the server's records `held` (other records of an
 * attribute, a location history, are kept), reads back, saves the cache, and
 * answers the labels of the leaves the server did not store.
 */
async function writeFieldsOver(
  settings: ConnectionSettings,
  token: AuthToken,
  fiche: Fiche,
  model: FormModel,
  fields: readonly FieldGroup[],
  held: Readonly<EditAttributes>,
): Promise<string[]> {
  const shown = new Map(fields.map((field) => [field.code, pickEditValue(storedRecords(held, field.code))] as const));
  // A refused date would cost the whole attribute on the server: check before sending anything.
  const badDates = dateFaults(fields, model, shown);
  if (badDates.length > 0) throw new DateRefusal(badDates);
  const written = new Map(
    fields.map((field) => {
      const record = writtenRecord(field, model[field.code], shown.get(field.code)!);
      return [field.code, fieldValues(record, storedRecords(held, field.code), shown.get(field.code)!)] as const;
    }),
  );
  const readBack = await writeVerified(settings, token, fiche, Object.fromEntries(written));
  await persistCache();
  return missingLabels(readBack, fields, written);
}

/** The fields' verified write, with no outbox: the replay sends through it. */
export async function writeFicheFields(id: number, model: FormModel, changedCodes: readonly string[]): Promise<void> {
  if (!findFiche(id)) return;
  const fields = changedFields(changedCodes);
  if (fields.length === 0) return;
  // The written values are built over the server's records: never over a record
  // a refresh has just rebuilt without them (its other leaves would be erased).
  if (findFiche(id)!.editAttributes === undefined) await ensureFicheReady(id);
  const fiche = findFiche(id);
  if (!fiche || fiche.editAttributes === undefined) return;
  const { settings, token } = await openSession();
  const missing = await writeFieldsOver(settings, token, fiche, model, fields, fiche.editAttributes);
  if (missing.length > 0) throw new CaError(notStoredMessage(missing));
}
