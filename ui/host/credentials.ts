// The system keyring entry holding the connection password.
import { invoke } from './bridge';

/** Prefix of every error text the host gives when no keyring can be used. */
export const credentialStoreUnavailable = 'credential store unavailable';

export function isCredentialStoreUnavailable(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text.startsWith(credentialStoreUnavailable);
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
