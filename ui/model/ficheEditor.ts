// The check-record editor: opening a record into the form, the changed field
// groups, the done mark and the verified save. Each opening supersedes the
// previous one, so a late answer for a record no longer shown changes nothing.
// Unsaved edits outlive the view: a record left with changes keeps them as its
// draft for the run (never written to the cache file), and a save's failure is
// kept with the record it belongs to. A save compares with the server's records
// the form was built from (its base): a field someone else changed meanwhile is
// not overwritten but shown as a conflict, for the user to choose.
import { computed, reactive, ref, watch } from 'vue';
import { CaError } from '../client/caError';
import { findCampaignOfFiche, findFiche, syncState, type Fiche } from './cache';
import { keepEditsMadeDuringSave, markDirty, replaceModel } from './rules/dirtyFields';
import { failureText } from './failure';
import {
  buildFormModel,
  DateRefusal,
  doneText,
  editableFields,
  fieldFormValues,
  fieldText,
  formBaseOf,
  storedDoneStatus,
  type DoneStatus,
  type FieldConflict,
  type FormBase,
  type FormModel,
  type SaveOutcome,
} from './formModel';
import { failedSaveOutcome, saveFicheFields, setDoneStatus } from './formWrites';
import { ensureFicheReady, loadFicheDetail } from './loading';
import { doneStatus, isHeld, pendingChange, pendingFieldValues } from './outbox';

/** A record's unsaved edits: the values of its changed groups, and those groups in the order changed. */
interface Draft {
  values: FormModel;
  dirty: string[];
  /** The server's records each changed group was edited from. */
  base: FormBase;
}

/** A done mark the server holds otherwise since the record was read: asked before overwriting. */
export interface DoneQuestion {
  value: 'oui' | 'non';
  server: DoneStatus;
}

/** One line of a conflict as shown: the server's value and the user's side by side. */
export interface ConflictLine {
  key: string;
  label: string;
  server: string;
  pending: string;
}

interface SaveFailure {
  idno: string;
  text: string;
}

const drafts = reactive(new Map<number, Draft>());
const saveFailures = reactive(new Map<number, SaveFailure>());
// Records whose save is under way.
const savingIds = reactive(new Set<number>());
// Per record being saved: the groups changed since its save began (they outlive that save).
const changedDuringSave = new Map<number, string[]>();
const pendingSaves = new Map<number, Promise<boolean>>();
// Per record: the fields a save found changed on the server since the form was read, waiting for a choice.
const fieldConflicts = reactive(new Map<number, FieldConflict[]>());
// Per record: a done mark not written because the server holds the other one.
const doneQuestions = reactive(new Map<number, DoneQuestion>());

/** The question asked when the window closes with unsaved edits. */
const leaveQuestion = 'Des modifications ne sont pas enregistrées. Quitter quand même ?';

/** Whether the record has edits not saved yet (shown or left). */
export function hasDraft(id: number): boolean {
  return drafts.has(id);
}

/** Whether any record has edits not saved yet. */
export function hasUnsavedEdits(): boolean {
  return drafts.size > 0;
}

/** The window's `beforeunload`: with unsaved edits, the page asks before it goes. */
export function confirmLeaving(event: BeforeUnloadEvent): string | undefined {
  if (!hasUnsavedEdits()) return undefined;
  event.preventDefault();
  // Older engines read the question from here.
  event.returnValue = leaveQuestion;
  return leaveQuestion;
}

/** Drops every draft and save failure (a new start; tests begin from it). */
export function forgetEditorState(): void {
  drafts.clear();
  saveFailures.clear();
  savingIds.clear();
  changedDuringSave.clear();
  pendingSaves.clear();
  fieldConflicts.clear();
  doneQuestions.clear();
}

/** "1 champ en conflit", "2 champs en conflit": the save bar's count of fields waiting for a choice. */
export function conflictCountText(count: number): string {
  return `${count} ${count > 1 ? 'champs' : 'champ'} en conflit : choisissez la valeur à garder.`;
}

/** Said when the done mark asked for was already the server's. */
function alreadyDoneText(value: 'oui' | 'non'): string {
  return value === 'oui' ? 'Déjà récolée sur le serveur : rien à écrire.' : 'Déjà marquée « Non récolé » sur le serveur : rien à écrire.';
}

const rightsLead = 'Droits insuffisants : le serveur refuse la modification de cette fiche.';
const rightsReasons = [/do(?:es)? not have (?:\w+ )?access/i, /access denied/i, /permission denied/i, /insufficient (?:privileges|rights)/i, /not (?:allowed|authorized|permitted) to (?:edit|modify|write|update)/i];

/**
 * The text of a save's failure: a refusal recognised as a matter of rights gets
 * a French lead, the server's own reasons after it (each once).
 */
export function saveFailureText(error: unknown): string {
  if (error instanceof CaError) {
    const reasons = error.reasons ?? [];
    const refusedRights = error.status === 403 || reasons.some((reason) => rightsReasons.some((pattern) => pattern.test(reason)));
    if (refusedRights) {
      return reasons.length > 0 ? `${rightsLead} Réponse du serveur : ${reasons.join(' ; ')}` : `${rightsLead} (${error.message})`;
    }
  }
  return failureText(error);
}

function copyGroups(model: FormModel, codes: readonly string[]): FormModel {
  const copy: FormModel = {};
  for (const code of codes) {
    if (model[code] !== undefined) copy[code] = { ...model[code] };
  }
  return copy;
}

function sameValues(a: FormModel[string] | undefined, b: FormModel[string] | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((key) => a[key] === b[key]);
}

function pickBase(base: FormBase, codes: readonly string[]): FormBase {
  const picked: FormBase = {};
  for (const code of codes) if (base[code] !== undefined) picked[code] = base[code]!;
  return picked;
}

// A save of a record no longer shown ended: its draft keeps what changed after it was sent and
// the fields in conflict (on their old base); the rest is now on the server.
function settleDraft(id: number, sent: FormModel, outcome: SaveOutcome): void {
  const draft = drafts.get(id);
  if (!draft) return;
  const conflicting = new Set(outcome.conflicts.map((conflict) => conflict.code));
  const left = draft.dirty.filter((code) => conflicting.has(code) || !sameValues(draft.values[code], sent[code]));
  const fresh = formBaseOf(findFiche(id)?.editAttributes);
  const base = Object.fromEntries(left.map((code) => [code, conflicting.has(code) ? draft.base[code]! : (fresh[code] ?? draft.base[code]!)]));
  if (left.length === 0) drafts.delete(id);
  else drafts.set(id, { values: copyGroups(draft.values, left), dirty: left, base });
}

/** The form of a cached record: the server's values, with those waiting in the outbox over them. */
function formOf(fiche: Fiche): FormModel {
  const model = buildFormModel(fiche);
  for (const [code, values] of pendingFieldValues(fiche.id)) if (model[code] !== undefined) model[code] = { ...values };
  return model;
}

/** The editor of the record whose id `recordId` gives; follows it when it changes. */
export function useFicheEditor(recordId: () => string) {
  const ficheId = computed(() => Number(recordId()));
  const fiche = computed(() => findFiche(ficheId.value));
  const campaign = computed(() => findCampaignOfFiche(ficheId.value));
  const status = computed(() => (fiche.value ? doneStatus(fiche.value) : ''));
  const loadingDetail = computed(() => syncState.loadingFiche && fiche.value?.detailLoaded === false);

  const model = reactive<FormModel>({});
  const formReady = ref(false);
  const doneSaving = ref(false);
  const dirty = ref<string[]>([]);
  const saving = computed(() => savingIds.has(ficheId.value));
  const saved = ref(false);
  /** The record's changes wait in the outbox, to be sent (not held by a conflict or a refusal). */
  const pendingSend = computed(() => {
    const change = pendingChange(ficheId.value);
    return change !== undefined && !isHeld(change);
  });
  /** Messages of the date leaves a save refused, by "field.leaf". */
  const dateErrors = reactive<Record<string, string>>({});
  /** Counts the refusals of dates: the form brings the first refused field into view at each. */
  const dateFocus = ref(0);
  /** This record's last save failure, shown in its save bar. */
  const saveFailure = computed(() => saveFailures.get(ficheId.value)?.text ?? '');
  /** Failures of saves of other records, each naming its record. */
  const otherFailures = computed(() =>
    [...saveFailures.entries()].filter(([id]) => id !== ficheId.value).map(([, failure]) => `Fiche ${failure.idno} : ${failure.text}`),
  );

  /** The server's records the shown form was built from, by field: what a save compares with. */
  let base: FormBase = {};
  /** The done mark of the shown record as it was read. */
  let doneBase: DoneStatus = '';
  /** Fields brought in from the server by the last save (changed there by someone else): "Mis à jour depuis le serveur". */
  const updatedFields = ref<string[]>([]);
  /** This record's fields waiting for the user's choice after a save, as shown. */
  const conflicts = computed<ConflictLine[]>(() =>
    (fieldConflicts.get(ficheId.value) ?? []).map((conflict) => {
      const field = editableFields.get(conflict.code);
      const mine = model[conflict.code];
      return { key: conflict.code, label: conflict.label, server: conflict.server, pending: field && mine ? fieldText(field, mine) : '' };
    }),
  );
  /** The done mark waiting for the user's word, as a conflict line. */
  const doneQuestion = computed<ConflictLine | undefined>(() => {
    const question = doneQuestions.get(ficheId.value);
    return question && { key: 'done', label: 'Récolement fait', server: doneText(question.server), pending: doneText(question.value) };
  });
  /** Said after a done mark the server already held. */
  const doneNote = ref('');

  // Each opening supersedes the previous one; a late answer for an earlier record is ignored.
  let opening = 0;

  function clearDateErrors(): void {
    for (const key of Object.keys(dateErrors)) delete dateErrors[key];
  }

  // The shown record's unsaved edits as its draft: kept when the user goes elsewhere.
  function recordDraft(id: number): void {
    if (dirty.value.length === 0) drafts.delete(id);
    else drafts.set(id, { values: copyGroups(model, dirty.value), dirty: [...dirty.value], base: pickBase(base, dirty.value) });
  }

  async function openRecord(): Promise<void> {
    const generation = ++opening;
    const id = ficheId.value;
    // Hidden even for a record not cached: should a synchronisation bring it in later, the
    // form must not show (and save) the values of the record opened before.
    formReady.value = false;
    if (!findFiche(id)) return;
    try {
      if (findFiche(id)?.detailLoaded === false) await loadFicheDetail(id);
      await ensureFicheReady(id);
    } catch {
      // The detail load has put its message into the shared error; the form stays hidden.
      return;
    }
    if (generation !== opening) return;
    // Built only from a record holding the server's values: a blank form would erase them.
    const shown = findFiche(id);
    if (!shown || shown.editAttributes === undefined) return;
    const rebuilt = formOf(shown);
    const rebuiltBase = formBaseOf(shown.editAttributes);
    const draft = drafts.get(id);
    if (draft) {
      for (const code of draft.dirty) if (draft.values[code] !== undefined) rebuilt[code] = { ...draft.values[code] };
      dirty.value = draft.dirty.filter((code) => draft.values[code] !== undefined);
      // The edits left keep the base they were made from.
      Object.assign(rebuiltBase, draft.base);
    }
    replaceModel(model, rebuilt);
    base = rebuiltBase;
    doneBase = storedDoneStatus(shown);
    formReady.value = true;
  }

  watch(
    recordId,
    (next, previous) => {
      if (previous !== undefined) {
        // The record left keeps its edits as its draft (recorded at each change).
        dirty.value = [];
        saved.value = false;
        updatedFields.value = [];
        doneNote.value = '';
        clearDateErrors();
      }
      void openRecord();
    },
    { immediate: true },
  );

  // A replay or a choice about a conflict changed what waits for this record: the
  // form shows the new state, unless the user is editing it.
  watch(
    () => JSON.stringify(pendingChange(ficheId.value)?.fields ?? null),
    () => {
      const shown = findFiche(ficheId.value);
      if (!formReady.value || dirty.value.length > 0 || savingIds.has(ficheId.value) || shown?.editAttributes === undefined) return;
      replaceModel(model, formOf(shown));
      base = formBaseOf(shown.editAttributes);
    },
  );

  function onDirty(code: string): void {
    markDirty(dirty.value, code);
    const during = changedDuringSave.get(ficheId.value);
    if (during) markDirty(during, code);
    saved.value = false;
    updatedFields.value = updatedFields.value.filter((updated) => updated !== code);
    for (const key of Object.keys(dateErrors)) if (key.startsWith(`${code}.`)) delete dateErrors[key];
    recordDraft(ficheId.value);
  }

  function rebase(id: number, codes: readonly string[]): void {
    const fresh = formBaseOf(findFiche(id)?.editAttributes);
    const draft = drafts.get(id);
    for (const code of codes) {
      if (fresh[code] === undefined) continue;
      if (ficheId.value === id) base[code] = fresh[code]!;
      if (draft?.base[code] !== undefined) draft.base[code] = fresh[code]!;
    }
  }

  function setConflicts(id: number, found: readonly FieldConflict[]): void {
    if (found.length === 0) fieldConflicts.delete(id);
    else fieldConflicts.set(id, [...found]);
  }

  // The shown form after a save: the server's values, except the groups changed while it ran
  // and those in conflict, which keep the user's values (and their base) and stay to be saved.
  function showSaved(id: number, current: Fiche, outcome: SaveOutcome, during: readonly string[]): void {
    const rebuilt = current.editAttributes !== undefined ? formOf(current) : copyGroups(model, Object.keys(model));
    const kept = keepEditsMadeDuringSave(rebuilt, model, during);
    for (const conflict of outcome.conflicts) {
      if (model[conflict.code] !== undefined) rebuilt[conflict.code] = { ...model[conflict.code] };
      markDirty(kept, conflict.code);
    }
    const settled = new Set([...outcome.written, ...outcome.alreadyHeld]);
    const nextBase = current.editAttributes !== undefined ? formBaseOf(current.editAttributes) : { ...base };
    for (const code of kept) {
      const conflicting = outcome.conflicts.some((conflict) => conflict.code === code);
      if (conflicting || !settled.has(code)) nextBase[code] = base[code]!;
    }
    replaceModel(model, rebuilt);
    base = nextBase;
    doneBase = storedDoneStatus(current);
    dirty.value = kept;
    updatedFields.value = Object.keys(outcome.updated).filter((code) => !kept.includes(code));
    setConflicts(id, outcome.conflicts);
    // Queued instead of written: the record says so instead.
    saved.value = kept.length === 0 && pendingChange(id) === undefined;
    recordDraft(id);
  }

  async function runSave(id: number): Promise<boolean> {
    const shown = findFiche(id);
    if (!shown || !formReady.value || ficheId.value !== id) return false;
    if (dirty.value.length === 0) return true;
    const codes = [...dirty.value];
    const sent = copyGroups(model, codes);
    const during: string[] = [];
    changedDuringSave.set(id, during);
    savingIds.add(id);
    saveFailures.delete(id);
    clearDateErrors();
    syncState.error = '';
    try {
      // The whole base: the fields not in the save tell what changed on the server meanwhile.
      const outcome = await saveFicheFields(id, sent, codes, { ...base });
      const current = findFiche(id);
      if (ficheId.value === id && current) showSaved(id, current, outcome, during);
      else {
        settleDraft(id, sent, outcome);
        setConflicts(id, outcome.conflicts);
      }
      return outcome.conflicts.length === 0;
    } catch (error) {
      const attempted = failedSaveOutcome(error);
      if (attempted) {
        setConflicts(id, attempted.conflicts);
        // The server's value after this client's own attempt is what the next save builds on.
        rebase(id, [...attempted.written, ...attempted.alreadyHeld]);
      }
      if (error instanceof DateRefusal && ficheId.value === id) {
        for (const fault of error.faults) dateErrors[`${fault.field}.${fault.leaf}`] = fault.message;
        dateFocus.value++;
      }
      saveFailures.set(id, { idno: shown.idno, text: saveFailureText(error) });
      return false;
    } finally {
      changedDuringSave.delete(id);
      savingIds.delete(id);
    }
  }

  /** Saves the shown record's changes; answers whether they are now on the server. */
  function save(): Promise<boolean> {
    const id = ficheId.value;
    const pending = pendingSaves.get(id);
    if (pending) return pending;
    const run = runSave(id).finally(() => pendingSaves.delete(id));
    pendingSaves.set(id, run);
    return run;
  }

  /** Back to the server's values: the draft and the save's failure go. */
  function discard(): void {
    const id = ficheId.value;
    const shown = fiche.value;
    if (!shown || shown.editAttributes === undefined || savingIds.has(id)) return;
    replaceModel(model, formOf(shown));
    base = formBaseOf(shown.editAttributes);
    dirty.value = [];
    saved.value = false;
    drafts.delete(id);
    saveFailures.delete(id);
    fieldConflicts.delete(id);
    clearDateErrors();
  }

  /** "Garder ma saisie": the user's value, now based on the server's, is saved again. */
  async function keepMine(code: string): Promise<boolean> {
    const id = ficheId.value;
    const conflict = fieldConflicts.get(id)?.find((candidate) => candidate.code === code);
    if (!conflict || savingIds.has(id)) return false;
    base[code] = conflict.serverRecords;
    setConflicts(id, (fieldConflicts.get(id) ?? []).filter((candidate) => candidate !== conflict));
    recordDraft(id);
    return save();
  }

  /** "Garder la valeur du serveur": the form takes the server's value, which is no longer an edit. */
  function keepServer(code: string): void {
    const id = ficheId.value;
    const conflict = fieldConflicts.get(id)?.find((candidate) => candidate.code === code);
    const field = editableFields.get(code);
    if (!conflict || !field || savingIds.has(id)) return;
    model[code] = fieldFormValues(field, conflict.serverRecords);
    base[code] = conflict.serverRecords;
    dirty.value = dirty.value.filter((candidate) => candidate !== code);
    setConflicts(id, (fieldConflicts.get(id) ?? []).filter((candidate) => candidate !== conflict));
    saved.value = false;
    recordDraft(id);
  }

  // The done mark says the record is checked: its findings are saved first, and
  // the mark is written only once they are on the server.
  async function chooseDone(value: 'oui' | 'non'): Promise<void> {
    const shown = fiche.value;
    if (!shown || doneSaving.value || status.value === value) return;
    const id = shown.id;
    doneSaving.value = true;
    syncState.error = '';
    try {
      const pending = pendingSaves.get(id);
      if (pending && !(await pending)) return;
      if (ficheId.value === id && dirty.value.length > 0 && !(await save())) return;
      const outcome = await setDoneStatus(id, value, ficheId.value === id ? doneBase : undefined);
      if (outcome.kind === 'conflict') doneQuestions.set(id, { value, server: outcome.server });
      else doneQuestions.delete(id);
      if (ficheId.value === id) {
        doneNote.value = outcome.kind === 'already' ? alreadyDoneText(value) : '';
        const current = findFiche(id);
        // Asked about, the server's mark is now the one the user has seen: choosing again overwrites it.
        if (outcome.kind === 'conflict') doneBase = outcome.server;
        else if (current) doneBase = storedDoneStatus(current);
      }
    } catch (error) {
      syncState.error = failureText(error);
    } finally {
      doneSaving.value = false;
    }
  }

  /** "Garder ma saisie" on the done mark: written over the server's, unless it changes again. */
  async function keepMyDone(): Promise<void> {
    const question = doneQuestions.get(ficheId.value);
    if (!question || doneSaving.value) return;
    doneQuestions.delete(ficheId.value);
    doneBase = question.server;
    await chooseDone(question.value);
  }

  /** "Garder la valeur du serveur" on the done mark: the server's stays, as the control shows it. */
  function keepServerDone(): void {
    const question = doneQuestions.get(ficheId.value);
    if (!question) return;
    doneQuestions.delete(ficheId.value);
    doneBase = question.server;
  }

  return {
    ficheId,
    fiche,
    campaign,
    status,
    loadingDetail,
    model,
    formReady,
    doneSaving,
    dirty,
    saving,
    saved,
    pendingSend,
    saveFailure,
    otherFailures,
    dateErrors,
    dateFocus,
    chooseDone,
    onDirty,
    save,
    discard,
    updatedFields,
    conflicts,
    keepMine,
    keepServer,
    doneQuestion,
    doneNote,
    keepMyDone,
    keepServerDone,
  };
}
