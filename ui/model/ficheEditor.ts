// The check-record editor: opening a record into the form, the changed field
// groups, the done mark and the verified save. Each opening supersedes the
// previous one, so a late answer for a record no longer shown changes nothing.
// Unsaved edits outlive the view: a record left with changes keeps them as its
// draft for the run (never written to the cache file), and a save's failure is
// kept with the record it belongs to.
import { computed, reactive, ref, watch } from 'vue';
import { CaError } from '../client/caError';
import { findCampaignOfFiche, findFiche, syncState, type Fiche } from './cache';
import { keepEditsMadeDuringSave, markDirty, replaceModel } from './rules/dirtyFields';
import { failureText } from './failure';
import { buildFormModel, DateRefusal, type FormModel } from './formModel';
import { saveFicheFields, setDoneStatus } from './formWrites';
import { ensureFicheReady, loadFicheDetail } from './loading';
import { doneStatus, isHeld, pendingChange, pendingFieldValues } from './outbox';

/** A record's unsaved edits: the values of its changed groups, and those groups in the order changed. */
interface Draft {
  values: FormModel;
  dirty: string[];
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

/** The question asked when the window closes with unsaved edits. */
export const leaveQuestion = 'Des modifications ne sont pas enregistrées. Quitter quand même ?';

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

// A save of a record no longer shown succeeded: its draft keeps only what changed after it was sent.
function settleDraft(id: number, sent: FormModel): void {
  const draft = drafts.get(id);
  if (!draft) return;
  const left = draft.dirty.filter((code) => !sameValues(draft.values[code], sent[code]));
  if (left.length === 0) drafts.delete(id);
  else drafts.set(id, { values: copyGroups(draft.values, left), dirty: left });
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

  // Each opening supersedes the previous one; a late answer for an earlier record is ignored.
  let opening = 0;

  function clearDateErrors(): void {
    for (const key of Object.keys(dateErrors)) delete dateErrors[key];
  }

  // The shown record's unsaved edits as its draft: kept when the user goes elsewhere.
  function recordDraft(id: number): void {
    if (dirty.value.length === 0) drafts.delete(id);
    else drafts.set(id, { values: copyGroups(model, dirty.value), dirty: [...dirty.value] });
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
    const draft = drafts.get(id);
    if (draft) {
      for (const code of draft.dirty) if (draft.values[code] !== undefined) rebuilt[code] = { ...draft.values[code] };
      dirty.value = draft.dirty.filter((code) => draft.values[code] !== undefined);
    }
    replaceModel(model, rebuilt);
    formReady.value = true;
  }

  watch(
    recordId,
    (next, previous) => {
      if (previous !== undefined) {
        // The record left keeps its edits as its draft (recorded at each change).
        dirty.value = [];
        saved.value = false;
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
    },
  );

  function onDirty(code: string): void {
    markDirty(dirty.value, code);
    const during = changedDuringSave.get(ficheId.value);
    if (during) markDirty(during, code);
    saved.value = false;
    for (const key of Object.keys(dateErrors)) if (key.startsWith(`${code}.`)) delete dateErrors[key];
    recordDraft(ficheId.value);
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
      await saveFicheFields(id, sent, codes);
      const current = findFiche(id);
      if (ficheId.value === id && current) {
        // Rebuilt from the read-back; groups changed meanwhile keep the user's values.
        const rebuilt = current.editAttributes !== undefined ? formOf(current) : copyGroups(model, Object.keys(model));
        const kept = keepEditsMadeDuringSave(rebuilt, model, during);
        replaceModel(model, rebuilt);
        dirty.value = kept;
        // Queued instead of written: the record says so instead.
        saved.value = kept.length === 0 && pendingChange(id) === undefined;
        recordDraft(id);
      } else {
        settleDraft(id, sent);
      }
      return true;
    } catch (error) {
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
    dirty.value = [];
    saved.value = false;
    drafts.delete(id);
    saveFailures.delete(id);
    clearDateErrors();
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
      await setDoneStatus(id, value);
    } catch (error) {
      syncState.error = failureText(error);
    } finally {
      doneSaving.value = false;
    }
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
  };
}
