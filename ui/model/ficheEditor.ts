// The check-record editor: opening a record into the form, the changed field
// groups, the done mark and the verified save. Each opening supersedes the
// previous one, so a late answer for a record no longer shown changes nothing.
import { computed, reactive, ref, watch } from 'vue';
import { findCampaignOfFiche, findFiche, syncState } from './cache';
import { keepEditsMadeDuringSave, markDirty, replaceModel } from './dirtyFields';
import { failureText } from './failure';
import { buildFormModel, doneStatus, saveFicheFields, setDoneStatus, type FormModel } from './form';
import { ensureFicheReady, loadFicheDetail } from './loading';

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
  const saving = ref(false);
  const saved = ref(false);

  // Groups changed while a save is in flight: they outlive that save.
  let changedDuringSave: string[] = [];
  // Each opening supersedes the previous one; a late answer for an earlier record is ignored.
  let opening = 0;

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
    const shown = findFiche(ficheId.value);
    if (!shown) return;
    replaceModel(model, buildFormModel(shown));
    formReady.value = true;
  }

  watch(
    recordId,
    (next, previous) => {
      if (previous !== undefined) {
        dirty.value = [];
        changedDuringSave = [];
        saved.value = false;
      }
      void openRecord();
    },
    { immediate: true },
  );

  async function chooseDone(value: 'oui' | 'non'): Promise<void> {
    const shown = fiche.value;
    if (!shown || doneSaving.value || status.value === value) return;
    doneSaving.value = true;
    syncState.error = '';
    try {
      await setDoneStatus(shown.id, value);
    } catch (error) {
      syncState.error = failureText(error);
    } finally {
      doneSaving.value = false;
    }
  }

  function onDirty(code: string): void {
    markDirty(dirty.value, code);
    if (saving.value) markDirty(changedDuringSave, code);
    saved.value = false;
  }

  async function save(): Promise<void> {
    const shown = fiche.value;
    if (!shown || dirty.value.length === 0 || saving.value) return;
    saving.value = true;
    changedDuringSave = [];
    syncState.error = '';
    const savedId = shown.id;
    try {
      await saveFicheFields(savedId, model, [...dirty.value]);
      // Another record may have been opened meanwhile; its own opening owns the form then.
      const current = findFiche(ficheId.value);
      if (ficheId.value === savedId && current) {
        const rebuilt = buildFormModel(current);
        const kept = keepEditsMadeDuringSave(rebuilt, model, changedDuringSave);
        replaceModel(model, rebuilt);
        dirty.value = kept;
        saved.value = kept.length === 0;
      }
    } catch (error) {
      syncState.error = failureText(error);
    } finally {
      changedDuringSave = [];
      saving.value = false;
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
    chooseDone,
    onDirty,
    save,
  };
}
