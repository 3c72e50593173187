// The form model of a check record: conversion between the server's edit-format
// attributes and the form's values, the done mark, and the verified save.
import { CaError } from '../client/caError';
import { numberFrom, textForm } from '../client/json';
import type { ConnectionSettings } from '../client/settings';
import { copySettings } from '../client/settings';
import { trimmed } from '../client/text';
import { getItemForEdit, putItemAttributes, signIn, type AuthToken } from '../client/webService';
import type { EditValueRecord, Fiche } from './cache';
import { findFiche, persistCache } from './cache';
import { formatSortDate, isValidFormDate } from './dates';
import type { FieldGroup, FieldLeaf } from './schema';
import { doneListId, fieldSections } from './schema';
import { yesNoPair } from './sync';

export { formatSortDate, isValidFormDate } from './dates';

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
      return typeof sort === 'string' && sort !== '' ? formatSortDate(sort) : '';
    }
    case 'checkbox':
    case 'select': {
      if (typeof own === 'number') return own;
      if (own === undefined || own === null || own === '') return '';
      const id = numberFrom(own);
      return Number.isFinite(id) && id !== 0 ? id : '';
    }
    case 'text':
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

/** "oui", "non" or empty: the edit attributes first (through list 125), then the display values. */
export function doneStatus(fiche: Fiche): DoneStatus {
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

async function writeVerified(settings: ConnectionSettings, token: AuthToken, fiche: Fiche, attributes: Record<string, EditValueRecord[]>): Promise<void> {
  try {
    await putItemAttributes(settings, token, fiche.id, attributes);
  } catch (error) {
    await readBackAfterFailedWrite(settings, token, fiche, error);
    throw error;
  }
  fiche.editAttributes = await getItemForEdit(settings, token, fiche.id);
}

/** Writes the done mark, reads it back and, once the server holds it, shows it and saves the cache. */
export async function setDoneStatus(id: number, value: 'oui' | 'non'): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  const pair = yesNoPair(doneListId);
  if (!pair) throw new CaError('Liste « Quorvale fait » indisponible — synchronisez d’abord.');
  const itemId = value === 'oui' ? pair.oui : pair.non;
  const settings = copySettings();
  const token = await signIn(settings);
  await writeVerified(settings, token, fiche, { done: [{ locale: 'fr_FR', done: itemId }] });
  const stored = (fiche.editAttributes?.done ?? []).some((record) => numberFrom(record.done) === itemId);
  if (!stored) {
    throw new CaError('Le serveur n’a pas enregistré « Quorvale fait ». Modification refusée côté CollectiveAccess.');
  }
  fiche.attributes = fiche.attributes ?? {};
  fiche.attributes.done = [{ done: value }];
  await persistCache();
}

function isEmptyValue(value: FormValue | undefined | null): boolean {
  return value === undefined || value === null || value === '';
}

/** The written record of a field: `locale` and every non-empty leaf value, in leaf order. */
function writtenRecord(field: FieldGroup, values: Record<string, FormValue> | undefined): EditValueRecord {
  const record: EditValueRecord = { locale: 'fr_FR' };
  for (const leaf of field.leaves) {
    const value = values?.[leaf.code];
    if (!isEmptyValue(value)) record[leaf.code] = value!;
  }
  return record;
}

/** The labels of date leaves about to be written in a form the server may refuse. */
function invalidDateLabels(fields: readonly FieldGroup[], records: ReadonlyMap<string, EditValueRecord>): string[] {
  const labels: string[] = [];
  for (const field of fields) {
    const record = records.get(field.code)!;
    for (const leaf of field.leaves) {
      if (leaf.widget !== 'date' || !Object.hasOwn(record, leaf.code)) continue;
      const value = record[leaf.code];
      if (typeof value !== 'string' || !isValidFormDate(value)) labels.push(leaf.label);
    }
  }
  return labels;
}

/** Leaves whose written value the server does not hold, by label, in field and leaf order. */
function missingLabels(fiche: Fiche, fields: readonly FieldGroup[], records: ReadonlyMap<string, EditValueRecord>): string[] {
  const labels: string[] = [];
  for (const field of fields) {
    const written = records.get(field.code)!;
    const stored = fiche.editAttributes?.[field.code] ?? [];
    for (const leaf of field.leaves) {
      if (leaf.widget === 'date' || leaf.widget === 'readonly' || !Object.hasOwn(written, leaf.code)) continue;
      const expected = textForm(written[leaf.code]);
      const found = stored.some((record) => Object.hasOwn(record, leaf.code) && textForm(record[leaf.code]) === expected);
      if (!found) labels.push(leaf.label);
    }
  }
  return labels;
}

/**
 * Writes the changed editable fields in one request, reads the record back,
 * saves the cache and names every leaf the server did not store.
 */
export async function saveFicheFields(id: number, model: FormModel, changedCodes: readonly string[]): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  const fields = [...new Set(changedCodes)].filter((code) => editableFields.has(code)).map((code) => editableFields.get(code)!);
  if (fields.length === 0) return;

  const records = new Map(fields.map((field) => [field.code, writtenRecord(field, model[field.code])] as const));
  // A refused date would cost the whole attribute on the server: check before sending anything.
  const badDates = invalidDateLabels(fields, records);
  if (badDates.length > 0) {
    throw new CaError(`Date invalide : ${badDates.join(', ')} (format attendu JJ/MM/AAAA).`);
  }
  const attributes: Record<string, EditValueRecord[]> = {};
  for (const [code, record] of records) attributes[code] = Object.keys(record).length > 1 ? [record] : [];

  const settings = copySettings();
  const token = await signIn(settings);
  await writeVerified(settings, token, fiche, attributes);
  await persistCache();

  const missing = missingLabels(fiche, fields, records);
  if (missing.length > 0) {
    throw new CaError(`Le serveur n'a pas enregistré : ${missing.join(', ')}. Modification refusée côté CollectiveAccess.`);
  }
}
