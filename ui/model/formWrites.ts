// The verified writes of a check record: each sends, reads the record back,
// stores the read-back and the cache, and names what the server did not keep;
// with the server out of reach the change goes to the outbox instead.
import { CaError, isTransportFailure } from '../client/caError';
import { numberFrom } from '../client/json';
import type { ConnectionSettings } from '../client/records';
import { getItemForEdit, putItemAttributes, type AuthToken } from '../client/webService';
import type { EditAttributes } from '../client/webService';
import type { EditValueRecord } from './cache';
import { findFiche, type Fiche } from './cache';
import { persistCache } from './cacheFile';
import {
  changedFields,
  DateRefusal,
  dateFaults,
  editableFields,
  fieldFormValues,
  fieldText,
  fieldValues,
  fieldVerdict,
  missingLabels,
  notStoredMessage,
  pickEditValue,
  sameLeaves,
  serverDoneStatus,
  storedDoneStatus,
  storedRecords,
  writtenRecord,
  type DoneStatus,
  type FormBase,
  type FormModel,
  type SaveOutcome,
} from './formModel';
import { ensureFicheReady } from './loading';
import { yesNoPair } from './lists';
import { hasPendingChange, queueDone, queueFields } from './outbox';
import { doneListId, type FieldGroup } from './schema';
import { openSession } from './settings';
import { writeDuringRefresh } from './sync';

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

// A save's failure once the record was read: what it found and tried, for the editor to show.
const failedSaves = new WeakMap<object, SaveOutcome>();

/**
 * What a failed save had found and tried to write before it failed (the
 * server then holds what it stored of those fields), or undefined when it
 * failed before the record was read.
 */
export function failedSaveOutcome(error: unknown): SaveOutcome | undefined {
  return typeof error === 'object' && error !== null ? failedSaves.get(error) : undefined;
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
  let missing: string[];
  try {
    missing = await writeFieldsOver(settings, token, fiche, model, toWrite, current);
  } catch (error) {
    if (typeof error === 'object' && error !== null) failedSaves.set(error, outcome);
    throw error;
  }
  if (missing.length > 0) {
    const error = new CaError(notStoredMessage(missing));
    failedSaves.set(error, outcome);
    throw error;
  }
  return outcome;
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
