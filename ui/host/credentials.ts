// The system keyring entry holding the connection password.
import { invoke, isHostError } from './bridge';

/** Whether the failure says no keyring can be used (the password is then kept for the run only). */
export function isCredentialStoreUnavailable(error: unknown): boolean {
  return isHostError(error) && error.kind === 'unavailable';
}

/** The stored password, or null when the entry does not exist. */
export async function readCredential(): Promise<string | null> {
  return invoke<string | null>('credentials', 'get', {});
}

export async function writeCredential(password: string): Promise<void> {
  await invoke('credentials', 'set', { password });
}

/** True when an entry was there and has been removed. */
export async function deleteCredential(): Promise<boolean> {
  return invoke<boolean>('credentials', 'delete', {});
}
