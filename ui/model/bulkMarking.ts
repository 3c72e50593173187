// Marking several check records done in one action: one after another, each
// with the done mark's own verified write, so a record counts as marked only
// once the server has been read back holding the mark.
import { ref } from 'vue';
import { findFiche } from './cache';
import { failureText } from './failure';
import { hasDraft } from './ficheEditor';
import { setDoneStatus } from './formWrites';
import { isDone, pendingDoneMark } from './outbox';

/** A record the run did not mark, and why. */
export interface BulkRefusal {
  id: number;
  idno: string;
  label: string;
  text: string;
}

export interface BulkSummary {
  /** Records the server now holds as done. */
  marked: number;
  /** Records whose mark waits in the outbox (the server out of reach): not counted as marked. */
  queued: number;
  /** Records already done before the run (or their mark already waiting, or the server already holding it): left as they were. */
  alreadyDone: number;
  refusals: BulkRefusal[];
  /** Records not reached because the run was stopped. */
  notReached: number;
}

const draftRefusalText = 'Modifications non enregistrées : ouvrez la fiche et enregistrez-les avant de la marquer.';
const missingRefusalText = 'Fiche absente du cache : synchronisez à nouveau.';
const otherMarkRefusalText = 'Marquée « Non récolé » sur le serveur depuis la dernière lecture : ouvrez la fiche pour choisir.';

/** The bulk marking of a view: its progress, its summary, and its actions. */
export function useBulkMarking() {
  const running = ref(false);
  /** The record being marked, from 1. */
  const current = ref(0);
  const total = ref(0);
  const stopping = ref(false);
  const summary = ref<BulkSummary | null>(null);

  async function markOne(id: number, result: BulkSummary): Promise<void> {
    const fiche = findFiche(id);
    if (!fiche) {
      result.refusals.push({ id, idno: '', label: '', text: missingRefusalText });
      return;
    }
    if (isDone(fiche)) {
      result.alreadyDone++;
      return;
    }
    // The mark says the findings are on the server: unsaved ones must be saved from the record first.
    if (hasDraft(id)) {
      result.refusals.push({ id, idno: fiche.idno, label: fiche.label, text: draftRefusalText });
      return;
    }
    try {
      const outcome = await setDoneStatus(id, 'oui');
      const after = findFiche(id);
      if (outcome.kind === 'already') result.alreadyDone++;
      else if (outcome.kind === 'conflict') result.refusals.push({ id, idno: fiche.idno, label: fiche.label, text: otherMarkRefusalText });
      else if (pendingDoneMark(id) === 'oui') result.queued++;
      else if (after && isDone(after)) result.marked++;
      else result.refusals.push({ id, idno: fiche.idno, label: fiche.label, text: missingRefusalText });
    } catch (error) {
      result.refusals.push({ id, idno: fiche.idno, label: fiche.label, text: failureText(error) });
    }
  }

  /** Marks the records in the order given; a second run while one is under way is refused. */
  async function markDone(ids: readonly number[]): Promise<BulkSummary | null> {
    if (running.value) return null;
    const result: BulkSummary = { marked: 0, queued: 0, alreadyDone: 0, refusals: [], notReached: 0 };
    running.value = true;
    stopping.value = false;
    summary.value = null;
    total.value = ids.length;
    try {
      for (let index = 0; index < ids.length; index++) {
        if (stopping.value) {
          result.notReached = ids.length - index;
          break;
        }
        current.value = index + 1;
        await markOne(ids[index]!, result);
      }
    } finally {
      running.value = false;
      stopping.value = false;
      summary.value = result;
    }
    return result;
  }

  /** Stops the run once the record under way is done. */
  function stop(): void {
    if (running.value) stopping.value = true;
  }

  function dismiss(): void {
    if (!running.value) summary.value = null;
  }

  return { running, current, total, stopping, summary, markDone, stop, dismiss };
}
