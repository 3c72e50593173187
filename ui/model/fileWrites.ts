// The last write of each local file that failed: shown at once by the frame
// until a later write of that file succeeds (every change writes again).
import { reactive } from 'vue';
import { failureText } from './failure';

export type LocalFile = 'cache' | 'outbox';

const fileWriteState = reactive<Record<LocalFile, string>>({ cache: '', outbox: '' });

const leads: Record<LocalFile, string> = {
  cache: "Le cache local n'a pas pu être enregistré",
  outbox: "Les modifications en attente d'envoi n'ont pas pu être enregistrées",
};

/** "<lead> : <reason>." — the reason as the host gave it, with one final full stop. */
function fileWriteFailureText(file: LocalFile, error: unknown): string {
  const reason = failureText(error).trim().replace(/[.\s]+$/u, '');
  return `${leads[file]} : ${reason}.`;
}

/** Runs a write of the file, recording its failure (raised again) or clearing the one recorded. */
export async function recordingFileWrite<T>(file: LocalFile, write: () => Promise<T>): Promise<T> {
  try {
    const result = await write();
    fileWriteState[file] = '';
    return result;
  } catch (error) {
    fileWriteState[file] = fileWriteFailureText(file, error);
    throw error;
  }
}

/** The failures to show, cache first. */
export function fileWriteAlerts(): string[] {
  return [fileWriteState.cache, fileWriteState.outbox].filter((text) => text !== '');
}

/** Forgets the recorded failures (a new start; tests begin from it). */
export function forgetFileWriteFailures(): void {
  fileWriteState.cache = '';
  fileWriteState.outbox = '';
}
