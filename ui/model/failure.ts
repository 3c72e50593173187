// The text shown for a failure, and operations whose failure the views show from the shared error.
import { syncState } from './cache';

/** The message of a failure, or its text form when it carries none. */
export function failureText(error: unknown): string {
  if (error instanceof Error && error.message !== '') return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return String(error);
}

/** The line shown under a transport failure: what the user can check. */
const transportAdvice = "Vérifiez l'adresse du serveur et la connexion au réseau.";

/** What to do about a failure, when its text says the server could not be reached at all; else "". */
export function failureAdvice(text: string): string {
  return text.startsWith('Connexion impossible à ') ? transportAdvice : '';
}

/** The shared state's flags that say an operation is under way. */
export type BusyFlag = 'syncing' | 'loadingFiche';

/**
 * Runs an operation with its flag raised and the shared error cleared; a
 * failure goes to the shared error and is raised again. The flag drops either way.
 */
export async function runShowingFailure<T>(flag: BusyFlag, operation: () => Promise<T>): Promise<T> {
  syncState[flag] = true;
  syncState.error = '';
  try {
    return await operation();
  } catch (error) {
    syncState.error = failureText(error);
    throw error;
  } finally {
    syncState[flag] = false;
  }
}
