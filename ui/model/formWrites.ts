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
  fieldValues,
  missingLabels,
  pickEditValue,
  storedDoneStatus,
  storedRecords,
  writtenRecord,
  type FormModel,
} from './formModel';
import { ensureFicheReady } from './loading';
import { yesNoPair } from './lists';
import { hasPendingChange, queueDone, queueFields } from './outbox';
import { doneListId } from './schema';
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
 * Writes the done mark, reads it back and, once the server holds it, shows it
 * and saves the cache. With the server out of reach, or findings of the record
 * still in the outbox (they go first), the mark goes to the outbox instead.
 */
export async function setDoneStatus(id: number, value: 'oui' | 'non'): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  if (!yesNoPair(doneListId)) throw new CaError('Liste « Récolement fait » indisponible — synchronisez d’abord.');
  const base = storedDoneStatus(fiche);
  if (hasPendingChange(id)) {
    await queueDone(fiche, value, base);
    return;
  }
  try {
    await writeDoneStatus(id, value);
  } catch (error) {
    if (!isTransportFailure(error)) throw error;
    await queueDone(findFiche(id) ?? fiche, value, base);
  }
}

/** The done mark's verified write, with no outbox: the replay sends through it. */
export async function writeDoneStatus(id: number, value: 'oui' | 'non'): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  const pair = yesNoPair(doneListId);
  if (!pair) throw new CaError('Liste « Récolement fait » indisponible — synchronisez d’abord.');
  const itemId = value === 'oui' ? pair.oui : pair.non;
  const { settings, token } = await openSession();
  const readBack = await writeVerified(settings, token, fiche, { done: [{ locale: 'fr_FR', done: itemId }] });
  const stored = (readBack.done ?? []).some((record) => numberFrom(record.done) === itemId);
  if (!stored) {
    throw new CaError('Le serveur n’a pas enregistré « Récolement fait ». Modification refusée côté CollectiveAccess.');
  }
  for (const copy of new Set([fiche, findFiche(id) ?? fiche])) {
    copy.attributes = copy.attributes ?? {};
    copy.attributes.done = [{ done: value }];
  }
  await persistCache();
}

/**
 * Writes the changed editable fields in one request, reads the record back,
 * saves the cache and names every leaf the server did not store. With the
 * server out of reach, or the record already in the outbox, the changes go to
 * the outbox instead (the outbox file written before this answers).
 */
export async function saveFicheFields(id: number, model: FormModel, changedCodes: readonly string[]): Promise<void> {
  const fiche = findFiche(id);
  if (!fiche) return;
  const fields = changedFields(changedCodes);
  if (fields.length === 0) return;
  // What the edit was based on: the server's records as the form showed them.
  const base = fiche.editAttributes;
  const codes = fields.map((field) => field.code);
  if (hasPendingChange(id)) {
    if (base !== undefined) {
      const badDates = dateFaults(fields, model, new Map(fields.map((field) => [field.code, pickEditValue(storedRecords(base, field.code))] as const)));
      if (badDates.length > 0) throw new DateRefusal(badDates);
    }
    await queueFields(fiche, model, codes, base);
    return;
  }
  try {
    await writeFicheFields(id, model, codes);
  } catch (error) {
    if (!isTransportFailure(error)) throw error;
    await queueFields(findFiche(id) ?? fiche, model, codes, base ?? findFiche(id)?.editAttributes);
  }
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

  const held = fiche.editAttributes ?? {};
  const storedOf = (code: string): EditValueRecord[] => (Object.hasOwn(held, code) ? held[code]! : []);
  const shown = new Map(fields.map((field) => [field.code, pickEditValue(storedOf(field.code))] as const));
  // A refused date would cost the whole attribute on the server: check before sending anything.
  const badDates = dateFaults(fields, model, shown);
  if (badDates.length > 0) throw new DateRefusal(badDates);
  const written = new Map(
    fields.map((field) => {
      const record = writtenRecord(field, model[field.code], shown.get(field.code)!);
      return [field.code, fieldValues(record, storedOf(field.code), shown.get(field.code)!)] as const;
    }),
  );
  const attributes: Record<string, EditValueRecord[]> = Object.fromEntries(written);

  const { settings, token } = await openSession();
  const readBack = await writeVerified(settings, token, fiche, attributes);
  await persistCache();

  const missing = missingLabels(readBack, fields, written);
  if (missing.length > 0) {
    throw new CaError(`Le serveur n'a pas enregistré : ${missing.join(', ')}. Modification refusée côté CollectiveAccess.`);
  }
}
