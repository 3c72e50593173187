// The outbox: saves and done marks that could not reach the server, kept in
// "outbox.json" until a replay has written and verified them. One change per
// record (later edits of a queued record join it); each field keeps the server's
// value the first edit was based on, so a replay can tell whether the server
// changed meanwhile. The queued values are shown over the cache without being
// written into it: "data.json" only ever holds what the server holds.
import { reactive, toRaw } from 'vue';
import { storeGet, storeOpener, storeSave, storeSet } from '../host/store';
import type { EditValueRecord, Fiche } from './cache';
import { failureText } from './failure';
import { recordingFileWrite } from './fileWrites';
import { storedDoneStatus, type DoneStatus, type FormValue } from './formModel';

/** A field's queued values and the server's value records the edit was based on (null: not known). */
export interface PendingField {
  values: Record<string, FormValue>;
  base: EditValueRecord[] | null;
}

/** A queued done mark and the server's mark it replaced (null: not known). */
export interface PendingDone {
  value: 'oui' | 'non';
  base: DoneStatus | null;
}

/** A field (or the done mark, key "done") the server changed since the edit: both values, as shown. */
export interface Conflict {
  label: string;
  /** The server's value as the form would show it. */
  server: string;
  /** The server's value records found by the replay (for the done mark, its "oui", "non" or ""). */
  serverValue: EditValueRecord[] | DoneStatus;
}

export interface PendingChange {
  ficheId: number;
  idno: string;
  label: string;
  /** ISO 8601 UTC: when the record's first queued edit was made. */
  queuedAt: string;
  /** Field code → its queued values, in the order first queued. */
  fields: Record<string, PendingField>;
  done?: PendingDone;
  /** The server's refusal met by the last replay: kept, never sent again on its own. */
  refusal?: string;
  /** Fields (and "done") the server changed since the edit: kept until the user chooses. */
  conflicts?: Record<string, Conflict>;
}

/** The key of the done mark among a change's conflicts. */
export const doneKey = 'done';

export const outboxState = reactive({
  changes: [] as PendingChange[],
  /** A replay is under way. */
  sending: false,
  /** Why the last replay stopped early (the server out of reach), or "". */
  lastFailure: '',
});

const outboxStore = storeOpener('outbox.json');
/** The format of "outbox.json", written with it. */
const outboxVersion = 1;

/** Drops the kept store handle, as at the start of a new run. */
export function forgetOutboxStore(): void {
  outboxStore.forget();
}

/** Empties the outbox in memory only (tests start from it; the file stays). */
export function forgetOutboxState(): void {
  outboxState.changes = [];
  outboxState.sending = false;
  outboxState.lastFailure = '';
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readChange(value: unknown): PendingChange | undefined {
  if (!isRecord(value) || typeof value.ficheId !== 'number' || !isRecord(value.fields)) return undefined;
  const change: PendingChange = {
    ficheId: value.ficheId,
    idno: typeof value.idno === 'string' ? value.idno : '',
    label: typeof value.label === 'string' ? value.label : '',
    queuedAt: typeof value.queuedAt === 'string' ? value.queuedAt : new Date(0).toISOString(),
    fields: {},
  };
  for (const [code, field] of Object.entries(value.fields)) {
    if (!isRecord(field) || !isRecord(field.values)) continue;
    const base = Array.isArray(field.base) ? (field.base as EditValueRecord[]) : null;
    change.fields[code] = { values: field.values as Record<string, FormValue>, base };
  }
  const done = value.done;
  if (isRecord(done) && (done.value === 'oui' || done.value === 'non')) {
    const base = done.base === 'oui' || done.base === 'non' || done.base === '' ? done.base : null;
    change.done = { value: done.value, base };
  }
  if (typeof value.refusal === 'string') change.refusal = value.refusal;
  if (isRecord(value.conflicts)) change.conflicts = value.conflicts as Record<string, Conflict>;
  return isEmpty(change) ? undefined : change;
}

/** Reads "outbox.json" into the state; a missing or unreadable file is an empty outbox. */
export async function loadOutbox(): Promise<void> {
  const store = await outboxStore.open();
  const changes = await storeGet<unknown>(store, 'changes');
  outboxState.changes = Array.isArray(changes) ? changes.map(readChange).filter((change) => change !== undefined) : [];
}

// Writes follow one another (so do the queueing steps, each of which ends with a
// write); the file always ends with the latest state. The host writes it atomically.
let writing: Promise<void> = Promise.resolve();

function inTurn(step: () => Promise<void>): Promise<void> {
  const next = writing.then(step, step);
  writing = next.catch(() => undefined);
  return next;
}

function copyChanges(changes: readonly PendingChange[]): PendingChange[] {
  return JSON.parse(JSON.stringify(toRaw(changes))) as PendingChange[];
}

// A failure is shown at once (fileWrites.ts) until a later write succeeds.
function writeChanges(changes: readonly PendingChange[]): Promise<void> {
  return recordingFileWrite('outbox', async () => {
    const store = await outboxStore.open();
    await storeSet(store, 'version', outboxVersion);
    await storeSet(store, 'changes', copyChanges(changes));
    await storeSave(store);
  });
}

/** Writes the outbox to "outbox.json" and saves it; answers once it is on disk. */
export function persistOutbox(): Promise<void> {
  return inTurn(() => writeChanges(outboxState.changes));
}

export function pendingChange(id: number): PendingChange | undefined {
  return outboxState.changes.find((change) => change.ficheId === id);
}

/** Whether the record has a change waiting in the outbox. */
export function hasPendingChange(id: number): boolean {
  return pendingChange(id) !== undefined;
}

/** The record's queued done mark, if any. */
export function pendingDoneMark(id: number): 'oui' | 'non' | undefined {
  return pendingChange(id)?.done?.value;
}

/** `pendingDoneMark` of every record at once: one pass over the outbox for a whole count. */
export function pendingDoneMarks(): Map<number, 'oui' | 'non' | undefined> {
  const marks = new Map<number, 'oui' | 'non' | undefined>();
  // The first change of a record answers, as `pendingChange` finds it.
  for (const change of outboxState.changes) if (!marks.has(change.ficheId)) marks.set(change.ficheId, change.done?.value);
  return marks;
}

/** "oui", "non" or empty: a mark waiting in the outbox, else the server's (`storedDoneStatus`). */
export function doneStatus(fiche: Fiche): DoneStatus {
  return pendingDoneMark(fiche.id) ?? storedDoneStatus(fiche);
}

export function isDone(fiche: Fiche): boolean {
  return doneStatus(fiche) === 'oui';
}

/** The record's queued field values, by field code. */
export function pendingFieldValues(id: number): [string, Record<string, FormValue>][] {
  const change = pendingChange(id);
  return change ? Object.entries(change.fields).map(([code, field]) => [code, field.values]) : [];
}

/** Whether a replay may not send the change on its own: a conflict or a refusal waits for the user. */
export function isHeld(change: PendingChange): boolean {
  return change.refusal !== undefined || (change.conflicts !== undefined && Object.keys(change.conflicts).length > 0);
}

function isEmpty(change: PendingChange): boolean {
  return Object.keys(change.fields).length === 0 && change.done === undefined;
}

function copyValues(values: Record<string, FormValue> | undefined): Record<string, FormValue> {
  return { ...(values ?? {}) };
}

// Applies `edit` to a copy of the outbox holding the record's change (a new one
// comes last), writes the copy, and only then makes it the shown state: the views
// tell of a queued change once the file holds it. A failed write changes nothing.
function queue(fiche: Fiche, edit: (change: PendingChange) => void): Promise<void> {
  return inTurn(async () => {
    const next = copyChanges(outboxState.changes);
    let change = next.find((candidate) => candidate.ficheId === fiche.id);
    if (!change) {
      change = { ficheId: fiche.id, idno: fiche.idno, label: fiche.label, queuedAt: new Date().toISOString(), fields: {} };
      next.push(change);
    }
    edit(change);
    // A new edit is the user's answer to a refusal: the change may be sent again.
    delete change.refusal;
    try {
      await writeChanges(next);
    } catch (error) {
      // Not queued: the caller keeps the edits as unsaved, with this reason.
      throw new Error(`Modification non mise en attente d'envoi : ${failureText(error)}`, { cause: error });
    }
    outboxState.changes = next;
  });
}

/**
 * Queues the values of the changed fields. A field already queued keeps the
 * base of its first edit; a new one is based on the server's records given.
 */
export function queueFields(
  fiche: Fiche,
  model: Record<string, Record<string, FormValue>>,
  codes: readonly string[],
  base: Readonly<Record<string, EditValueRecord[]>> | undefined,
): Promise<void> {
  return queue(fiche, (change) => {
    for (const code of codes) {
      const known = change.fields[code];
      const stored = base === undefined ? null : Object.hasOwn(base, code) ? base[code]! : [];
      change.fields[code] = { values: copyValues(model[code]), base: known ? known.base : JSON.parse(JSON.stringify(toRaw(stored))) };
    }
  });
}

/** Queues a done mark; a mark already queued keeps its base. */
export function queueDone(fiche: Fiche, value: 'oui' | 'non', base: DoneStatus | null): Promise<void> {
  return queue(fiche, (change) => {
    change.done = { value, base: change.done ? change.done.base : base };
  });
}

/** After a replay or a choice changed the record's change: removes it once empty, and writes the file. */
export async function settleChange(id: number): Promise<void> {
  const at = outboxState.changes.findIndex((change) => change.ficheId === id);
  if (at >= 0 && isEmpty(outboxState.changes[at]!)) outboxState.changes.splice(at, 1);
  await persistOutbox();
}

/** "à l'instant", "il y a 5 min", "il y a 3 h", or the day for older changes. */
export function ageText(queuedAt: string, now: number = Date.now()): string {
  const since = now - Date.parse(queuedAt);
  if (!Number.isFinite(since) || since < 60_000) return 'à l’instant';
  const minutes = Math.floor(since / 60_000);
  if (minutes < 60) return `il y a ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `il y a ${hours} h`;
  const day = new Date(Date.parse(queuedAt));
  const two = (n: number): string => String(n).padStart(2, '0');
  return `le ${two(day.getDate())}/${two(day.getMonth() + 1)}/${day.getFullYear()}`;
}

/** What the header says while the outbox is not empty. */
export function pendingCountText(count: number): string {
  return `${count} modification(s) en attente`;
}

/** Said when the window closes with changes still queued. */
export function closingNote(): string {
  const count = outboxState.changes.length;
  return count === 0 ? '' : `${pendingCountText(count)} d'envoi : elles seront envoyées au prochain démarrage.`;
}
