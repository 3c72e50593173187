// The connection settings: which Providence instance, under which account. One
// shared observable record for the run; base URL and user name live in
// "config.json", the password in the system keyring.
import { reactive } from 'vue';
import { isCredentialStoreUnavailable, readCredential, writeCredential } from '../host/credentials';
import { storeDelete, storeGet, storeOpener, storeSave, storeSet, type Store } from '../host/store';
import type { ConnectionSettings } from '../client/records';
import { trimmed } from '../client/text';
import { withDefaultScheme } from './rules/settingsForm';
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, signIn, type AuthToken, type ServiceRoot } from '../client/webService';


/** The instance used until settings are stored. */
export const defaultBaseUrl = 'https://collections.musee-exemple.fr/gestion2';


/** The shared record the views render from; changed only by loadSettings and saveSettings. */
export const connectionSettings = reactive<ConnectionSettings>({ baseUrl: defaultBaseUrl, username: '', password: '' });

/**
 * Whether the system keyring could be used. Once it proved unavailable the
 * password is kept for this run only, and the Settings view says so.
 */
export const credentialState = reactive({ keyringAvailable: true });

// Opened by the first load or save; the same handle serves the whole run.
const configStore = storeOpener('config.json');

/** The handle of "config.json", opened once per run. */
export function openConfigStore(): Promise<Store> {
  return configStore.open();
}

/** Drops the kept store handle, as at the start of a new run (tests use a fresh profile each time). */
export function forgetSettingsStore(): void {
  configStore.forget();
}

function asText(value: unknown): string {
  return typeof value === 'string' ? value : String(value);
}

const unavailable = Symbol('keyring unavailable');

/**
 * Runs a keyring operation. Resolves to its result, or to `unavailable` when no
 * keyring can be used (remembered for the Settings view); other errors are raised.
 */
async function withKeyring<T>(operation: () => Promise<T>): Promise<T | typeof unavailable> {
  let result: T;
  try {
    result = await operation();
  } catch (error) {
    if (!isCredentialStoreUnavailable(error)) throw error;
    credentialState.keyringAvailable = false;
    return unavailable;
  }
  credentialState.keyringAvailable = true;
  return result;
}

/** Reads the stored settings into the shared record, each field as soon as it is known. */
export async function loadSettings(): Promise<void> {
  const store = await configStore.open();
  const baseUrl = await storeGet<unknown>(store, 'baseUrl');
  connectionSettings.baseUrl = baseUrl === undefined || baseUrl === null ? defaultBaseUrl : asText(baseUrl);
  const username = await storeGet<unknown>(store, 'username');
  connectionSettings.username = username === undefined || username === null ? '' : asText(username);

  const secret = await withKeyring(readCredential);
  // An earlier version kept the password in "config.json": move it to the keyring.
  const legacy = await storeGet<unknown>(store, 'password');
  if (secret !== unavailable && secret !== null) {
    connectionSettings.password = secret;
    // The keyring's entry wins; a stale copy in clear in the file serves no purpose.
    if (legacy !== undefined) await dropLegacyPassword(store);
    return;
  }
  if (legacy === undefined || legacy === null) {
    connectionSettings.password = '';
    return;
  }
  const password = asText(legacy);
  connectionSettings.password = password;
  try {
    // The key goes only once the keyring holds the password; without a keyring it stays.
    if (secret === unavailable || (await withKeyring(() => writeCredential(password))) === unavailable) return;
  } catch {
    // The move is retried at the next start; the password is used for this run all the same.
    return;
  }
  await dropLegacyPassword(store);
}

async function dropLegacyPassword(store: Store): Promise<void> {
  try {
    await storeDelete(store, 'password');
    await storeSave(store);
  } catch {
    // Left for the next start or the next save, which deletes it too.
  }
}

/** The settings as typed, the way they are stored and used. */
function normalised(candidate: ConnectionSettings): ConnectionSettings {
  return {
    baseUrl: withDefaultScheme(candidate.baseUrl),
    username: trimmed(candidate.username),
    // Passwords may legitimately start or end with spaces.
    password: candidate.password,
  };
}

/** Stores the candidate, then makes it the shared record's value. The record is unchanged on failure. */
export async function saveSettings(candidate: ConnectionSettings): Promise<void> {
  const next = normalised(candidate);
  const store = await configStore.open();
  await storeSet(store, 'baseUrl', next.baseUrl);
  await storeSet(store, 'username', next.username);
  // Without a keyring the password lives in memory for this run only: never in "config.json".
  await withKeyring(() => writeCredential(next.password));
  await storeDelete(store, 'password');
  await storeSave(store);
  Object.assign(connectionSettings, next);
}

/** True when base URL, user name and password are all non-empty, as held (not trimmed). */
export function isConfigured(): boolean {
  return connectionSettings.baseUrl !== '' && connectionSettings.username !== '' && connectionSettings.password !== '';
}

/** A copy of the shared record, for an operation that must not see a save made while it runs. */
export function copySettings(): ConnectionSettings {
  return { baseUrl: connectionSettings.baseUrl, username: connectionSettings.username, password: connectionSettings.password };
}

/** What one operation works with: its own copy of the settings and the token signed in with them. */
export interface Session {
  settings: ConnectionSettings;
  token: AuthToken;
}

/**
 * Signs in with a copy of the shared record, so that a save made meanwhile does
 * not reach the operation. With a `cancelKey`, every request of the session can be stopped together.
 */
export async function openSession(cancelKey?: string): Promise<Session> {
  const settings: ConnectionSettings = cancelKey === undefined ? copySettings() : { ...copySettings(), cancelKey };
  const token = await signIn(settings);
  return { settings, token };
}

/** What a connection test found on the server. */
export interface ConnectionTestResult {
  campaignCount: number;
  ficheCount: number;
  /** The web-service root the sign-in found (1.7 or 2.x). */
  root: ServiceRoot;
}

/** Signs in with the candidate settings as they would be stored, and counts the campaigns and check records. */
export async function testConnection(candidate: ConnectionSettings): Promise<ConnectionTestResult> {
  const settings = normalised(candidate);
  const token = await signIn(settings);
  const campaigns = await findOccurrencesByType(settings, token, campaignTypeCode);
  const fiches = await findOccurrencesByType(settings, token, ficheTypeCode);
  return { campaignCount: campaigns.length, ficheCount: fiches.length, root: token.root };
}
