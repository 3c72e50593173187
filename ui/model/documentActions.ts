// Printing the report and exporting a campaign: the host's dialogs, one at a
// time, with what the view shows afterwards. A cancelled dialog says nothing.
import { nextTick, ref, type Ref } from 'vue';
import { printPage, saveText } from '../host/document';
import type { Campaign } from './cache';
import { campaignCsv, csvFileName, type DocumentGrouping } from './report';
import { failureText } from './failure';
import { wholeCacheRead } from './cacheFile';

export interface DocumentActions {
  busy: Ref<boolean>;
  /** The host's message when printing or saving failed. */
  error: Ref<string>;
  /** Where the last export was written. */
  savedTo: Ref<string>;
  print(): Promise<void>;
  exportCsv(campaign: Campaign, grouping?: DocumentGrouping): Promise<void>;
}

export function useDocumentActions(): DocumentActions {
  const busy = ref(false);
  const error = ref('');
  const savedTo = ref('');

  async function run(action: () => Promise<void>): Promise<void> {
    if (busy.value) return;
    busy.value = true;
    error.value = '';
    savedTo.value = '';
    try {
      // The report names the records' objects, read from the cache file after the first paint.
      await wholeCacheRead();
      await nextTick();
      await action();
    } catch (failure) {
      error.value = failureText(failure);
    } finally {
      busy.value = false;
    }
  }

  return {
    busy,
    error,
    savedTo,
    print: () => run(async () => void (await printPage())),
    exportCsv: (campaign, grouping) =>
      run(async () => {
        const path = await saveText(csvFileName(campaign), campaignCsv(campaign, grouping));
        if (path !== null) savedTo.value = path;
      }),
  };
}
