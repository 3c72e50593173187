// The outbox's replay: oldest change first, each record read in edit format and
// each queued field compared with the value its edit was based on. Unchanged on
// the server: written as a normal save writes it (read back and verified).
// Changed meanwhile: a conflict, kept until the user chooses. Refused: kept with
// the server's reason, never sent again on its own. The server out of reach
// ends the replay; one replay runs at a time.
import { watch } from 'vue';
import { isTransportFailure } from '../client/caError';
import { getItemForEdit, type EditAttributes } from '../client/webService';
import { findFiche, syncState, type EditValueRecord } from './cache';
import { wholeCacheRead } from './cacheFile';
import { failureText } from './failure';
import { saveFailureText } from './ficheEditor';
import {
  doneText,
  editableFields,
  fieldFormValues,
  fieldText,
  fieldVerdict,
  sameLeaves,
  serverDoneStatus,
  type DoneStatus,
  type FormModel,
  type FormValue,
} from './formModel';
import { writeDoneStatus, writeFicheFields } from './formWrites';
import { doneKey, isHeld, outboxState, pendingChange, persistOutbox, settleChange, type Conflict, type PendingChange } from './outbox';
import { isConfigured, openSession } from './settings';

/** While changes wait, a replay is tried this often. */
export const replayIntervalMs = 60_000;

/** Automatic replays leave refused changes alone; the user's "Envoyer maintenant" sends them again. */
export type ReplayMode = 'auto' | 'manual';

const doneLabel = 'Récolement fait';

let running: Promise<void> | undefined;

function records(attributes: Readonly<EditAttributes>, code: string): EditValueRecord[] {
  return Object.hasOwn(attributes, code) ? attributes[code]! : [];
}

/** One line of a conflict as shown: the server's value and the queued one side by side. */
export interface ConflictRow {
  key: string;
  label: string;
  server: string;
  pending: string;
}

export function conflictRows(change: PendingChange): ConflictRow[] {
  return Object.entries(change.conflicts ?? {}).map(([key, conflict]) => {
    let pending = '';
    if (key === doneKey) pending = change.done ? doneText(change.done.value) : '';
    else {
      const field = editableFields.get(key);
      const values = change.fields[key]?.values;
      pending = field && values ? fieldText(field, values) : '';
    }
    return { key, label: conflict.label, server: conflict.server, pending };
  });
}

/** What the change holds, by label: its fields, then the done mark. */
export function changeSummary(change: PendingChange): string[] {
  const labels = Object.keys(change.fields).map((code) => editableFields.get(code)?.label ?? code);
  if (change.done) labels.push(`${doneLabel} : ${doneText(change.done.value)}`);
  return labels;
}

// After a write of `sent`, the change loses the field unless the user queued a newer
// value meanwhile; that one is then based on what the server now holds.
function settleField(id: number, code: string, sent: Readonly<Record<string, FormValue>>, nowHeld: EditValueRecord[]): void {
  const field = pendingChange(id)?.fields[code];
  if (!field) return;
  if (sameLeaves(field.values, sent)) delete pendingChange(id)!.fields[code];
  else field.base = JSON.parse(JSON.stringify(nowHeld)) as EditValueRecord[];
}

function settleDone(id: number, sent: 'oui' | 'non'): void {
  const change = pendingChange(id);
  if (!change?.done) return;
  if (change.done.value === sent) delete change.done;
  else change.done.base = sent;
}

function setConflict(id: number, key: string, conflict: Conflict): void {
  const change = pendingChange(id);
  if (!change) return;
  change.conflicts = { ...(change.conflicts ?? {}), [key]: conflict };
}

function setRefusal(id: number, text: string): void {
  const change = pendingChange(id);
  if (change) change.refusal = text;
}

/**
 * Replays one record's change. A transport failure is raised (the replay stops
 * there); any other failure is kept with the change as its refusal.
 */
async function replayChange(id: number): Promise<void> {
  const queued = pendingChange(id);
  if (!queued) return;
  const fiche = findFiche(id);
  if (!fiche) {
    setRefusal(id, 'Fiche absente du cache : synchronisez, puis envoyez de nouveau.');
    await settleChange(id);
    return;
  }
  try {
    const { settings, token } = await openSession();
    const current = await getItemForEdit(settings, token, id);
    // The form now builds on what the server holds; the queued values stay shown over it.
    for (const copy of new Set([fiche, findFiche(id) ?? fiche])) copy.editAttributes = current;
    delete queued.refusal;

    const toWrite: string[] = [];
    for (const [code, pending] of Object.entries(queued.fields)) {
      if (queued.conflicts?.[code]) continue;
      const field = editableFields.get(code);
      if (!field) {
        delete queued.fields[code];
        continue;
      }
      const verdict = fieldVerdict(field, pending.values, pending.base, records(current, code));
      if (verdict === 'same') settleField(id, code, pending.values, records(current, code));
      else if (verdict === 'write') toWrite.push(code);
      else setConflict(id, code, { label: field.label, server: fieldText(field, fieldFormValues(field, records(current, code))), serverValue: records(current, code) });
    }

    if (toWrite.length > 0) {
      const sent: FormModel = Object.fromEntries(toWrite.map((code) => [code, { ...queued.fields[code]!.values }]));
      await writeFicheFields(id, sent, toWrite);
      const readBack = findFiche(id)?.editAttributes ?? {};
      for (const code of toWrite) settleField(id, code, sent[code]!, records(readBack, code));
    }

    // The done mark follows the record's findings: only once none of them waits.
    const change = pendingChange(id);
    if (change?.done && Object.keys(change.fields).length === 0 && !change.conflicts?.[doneKey]) {
      const value = change.done.value;
      const held = serverDoneStatus(findFiche(id)?.editAttributes ?? current);
      if (held === value) settleDone(id, value);
      else if (change.done.base !== null && held === change.done.base) {
        await writeDoneStatus(id, value);
        settleDone(id, value);
      } else setConflict(id, doneKey, { label: doneLabel, server: doneText(held), serverValue: held });
    }
  } catch (error) {
    if (isTransportFailure(error)) {
      await settleChange(id);
      throw error;
    }
    setRefusal(id, saveFailureText(error));
  }
  await settleChange(id);
}

function mayReplay(change: PendingChange, mode: ReplayMode): boolean {
  if (!isHeld(change)) return true;
  // A refusal is sent again only when the user asks; a conflict waits for the user's choice.
  return mode === 'manual' && Object.keys(change.conflicts ?? {}).length === 0;
}

async function replay(mode: ReplayMode, only?: number): Promise<void> {
  if (!isConfigured()) return;
  outboxState.sending = true;
  outboxState.lastFailure = '';
  try {
    // The records a change touches are whole only once the cache file is read (after the first paint).
    await wholeCacheRead('afterPaint');
    const order = [...outboxState.changes]
      .filter((change) => only === undefined || change.ficheId === only)
      .sort((a, b) => Date.parse(a.queuedAt) - Date.parse(b.queuedAt))
      .map((change) => change.ficheId);
    for (const id of order) {
      const change = pendingChange(id);
      if (!change || !mayReplay(change, mode)) continue;
      await replayChange(id);
    }
  } catch (error) {
    // The server out of reach (or the outbox file not written): what is left waits for the next replay.
    outboxState.lastFailure = failureText(error);
  } finally {
    outboxState.sending = false;
  }
}

// One replay at a time: a request made while one runs waits for it, then runs.
async function exclusive(run: () => Promise<void>): Promise<void> {
  while (running) await running;
  const current = run().finally(() => {
    if (running === current) running = undefined;
  });
  running = current;
  await current;
}

/** Replays the outbox, oldest change first. Never fails: what could not be sent stays queued. */
export function sendOutbox(mode: ReplayMode = 'auto'): Promise<void> {
  // An automatic replay asked for while one runs is that one.
  if (running && mode === 'auto') return running;
  if (outboxState.changes.length === 0) return Promise.resolve();
  return exclusive(() => replay(mode));
}

/** "Garder ma saisie": the queued value is now based on the server's, and the record is sent. */
export async function keepMine(id: number, key: string): Promise<void> {
  const change = pendingChange(id);
  const conflict = change?.conflicts?.[key];
  if (!change || !conflict) return;
  if (key === doneKey) {
    if (change.done) change.done.base = conflict.serverValue as DoneStatus;
  } else if (change.fields[key]) {
    change.fields[key]!.base = conflict.serverValue as EditValueRecord[];
  }
  delete change.conflicts![key];
  await persistOutbox();
  await exclusive(() => replay('manual', id));
}

/** "Garder la valeur du serveur": the queued value goes; with a refusal, the whole change goes. */
export async function keepServer(id: number, key?: string): Promise<void> {
  const change = pendingChange(id);
  if (!change) return;
  if (key === undefined) {
    change.fields = {};
    delete change.done;
  } else if (key === doneKey) delete change.done;
  else delete change.fields[key];
  if (key !== undefined) delete change.conflicts?.[key];
  else delete change.conflicts;
  await settleChange(id);
  // What is left of the change (a done mark waiting behind the field) goes now.
  const left = pendingChange(id);
  if (left && !isHeld(left)) await exclusive(() => replay('manual', id));
}

/**
 * Replays at start, every `replayIntervalMs` while changes wait, and after each
 * successful refresh. Answers the function that stops it.
 */
export function startOutboxSender(): () => void {
  void sendOutbox();
  const timer = setInterval(() => {
    if (outboxState.changes.length > 0) void sendOutbox();
  }, replayIntervalMs);
  const stopWatching = watch(
    () => syncState.syncedAt,
    (now, before) => {
      if (now !== '' && now !== before) void sendOutbox();
    },
  );
  return () => {
    clearInterval(timer);
    stopWatching();
  };
}
