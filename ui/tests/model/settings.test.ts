import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { HostErrorKind } from '../../host/bridge';
import {
  connectionSettings,
  credentialState,
  defaultBaseUrl,
  forgetSettingsStore,
  isConfigured,
  loadSettings,
  saveSettings,
} from '../../model/settings';
import { installNodeHost, type NodeHost, type NodeHostOptions } from '../support/nodeHost';

let host: NodeHost | undefined;

/** A fresh profile, as at the start of a run; `config` is the text of an existing "config.json". */
function startRun(options: NodeHostOptions & { config?: object } = {}): NodeHost {
  host = installNodeHost(options);
  if (options.config) host.writeStoreFile('config.json', JSON.stringify(options.config));
  forgetSettingsStore();
  Object.assign(connectionSettings, { baseUrl: defaultBaseUrl, username: '', password: '' });
  credentialState.keyringAvailable = true;
  return host;
}

/** Makes one host operation fail with `text`, the others go through. */
function failOperation(name: string, text: string, kind: HostErrorKind = 'system'): void {
  host!.failCall = (called) => (called === name ? { kind, message: text } : undefined);
}

function storedConfig(): Record<string, unknown> {
  return JSON.parse(host!.readStoreFile('config.json') ?? '{}') as Record<string, unknown>;
}

beforeEach(() => {
  host = undefined;
});

afterEach(() => {
  host?.uninstall();
});

describe('loadSettings', () => {
  it('has the built-in defaults before and after loading an empty profile', async () => {
    startRun();
    expect(defaultBaseUrl).toMatch(/^https:\/\/[^/]+.*\/gestion2$/);
    expect({ ...connectionSettings }).toEqual({ baseUrl: defaultBaseUrl, username: '', password: '' });
    await loadSettings();
    expect({ ...connectionSettings }).toEqual({ baseUrl: defaultBaseUrl, username: '', password: '' });
    expect(isConfigured()).toBe(false);
  });

  it.each([
    ['only a user name', { username: 'jdupont' }, null, { baseUrl: defaultBaseUrl, username: 'jdupont', password: '' }, false],
    ['an empty stored base URL is kept', { baseUrl: '', username: 'j' }, 'pw', { baseUrl: '', username: 'j', password: 'pw' }, false],
    ['null values give the defaults', { baseUrl: null, username: null }, null, { baseUrl: defaultBaseUrl, username: '', password: '' }, false],
    [
      'values taken as stored, not trimmed',
      { baseUrl: ' https://ca.example.org/g/ ', username: ' j ' },
      ' pw ',
      { baseUrl: ' https://ca.example.org/g/ ', username: ' j ', password: ' pw ' },
      true,
    ],
  ])('%s', async (_case, config, password, expected, configured) => {
    startRun({ config, password });
    await loadSettings();
    expect({ ...connectionSettings }).toEqual(expected);
    expect(isConfigured()).toBe(configured);
  });

  it('moves a legacy password from config.json to the keyring', async () => {
    const run = startRun({ config: { baseUrl: 'https://ca.example.org/gestion2', username: 'j', password: 'ancien' } });
    await loadSettings();
    expect(connectionSettings.password).toBe('ancien');
    expect(run.credential.value).toBe('ancien');
    expect(storedConfig()).toEqual({ baseUrl: 'https://ca.example.org/gestion2', username: 'j' });
    expect(isConfigured()).toBe(true);
  });

  it('prefers the keyring entry and drops a stale legacy copy', async () => {
    const run = startRun({ config: { username: 'j', password: 'ancien' }, password: 'actuel' });
    await loadSettings();
    expect(connectionSettings.password).toBe('actuel');
    expect(run.credential.value).toBe('actuel');
    expect(storedConfig()).toEqual({ username: 'j' });
  });

  it('keeps the legacy key when the keyring write fails, and still uses the password', async () => {
    startRun({ config: { username: 'j', password: 'ancien' } });
    failOperation('credentials|set', 'keyring locked');
    await loadSettings();
    expect(connectionSettings.password).toBe('ancien');
    expect(host!.readStoreFile('config.json')).toContain('ancien');
  });

  it('without a keyring uses the legacy password for the run and leaves it in the file', async () => {
    const run = startRun({ config: { username: 'j', password: 'ancien' }, keyringUnavailable: true });
    await loadSettings();
    expect(connectionSettings.password).toBe('ancien');
    expect(credentialState.keyringAvailable).toBe(false);
    expect(run.credential.value).toBeNull();
    expect(storedConfig()).toEqual({ username: 'j', password: 'ancien' });
  });

  it('raises a keyring error other than "unavailable", keeping the fields already read', async () => {
    startRun({ config: { username: 'j' } });
    failOperation('credentials|get', 'keyring locked');
    await expect(loadSettings()).rejects.toThrow('keyring locked');
    expect({ ...connectionSettings }).toEqual({ baseUrl: defaultBaseUrl, username: 'j', password: '' });
  });
});

describe('saveSettings', () => {
  it.each([
    [
      'spaces around base URL kept off, trailing "/" kept',
      { baseUrl: '  https://ca.example.org/gestion2/ ', username: 'jdupont', password: 'pw' },
      { baseUrl: 'https://ca.example.org/gestion2/', username: 'jdupont', password: 'pw' },
      true,
    ],
    [
      'user name trimmed of every kind of white space, password kept as typed',
      { baseUrl: 'https://x/g', username: '\u00a0\t jdupont\u2028\ufeff', password: '  secret  ' },
      { baseUrl: 'https://x/g', username: 'jdupont', password: '  secret  ' },
      true,
    ],
    [
      'U+0085 is not white space',
      { baseUrl: 'https://x/g', username: '\u0085j\u0085', password: 'pw' },
      { baseUrl: 'https://x/g', username: '\u0085j\u0085', password: 'pw' },
      true,
    ],
    [
      'blank user name stored empty, blank password stored as typed',
      { baseUrl: 'https://x/g', username: ' \u3000 ', password: '   ' },
      { baseUrl: 'https://x/g', username: '', password: '   ' },
      false,
    ],
  ])('%s', async (_case, candidate, expected, configured) => {
    const run = startRun({ config: { password: 'ancien' } });
    await saveSettings(candidate);
    expect({ ...connectionSettings }).toEqual(expected);
    expect(isConfigured()).toBe(configured);
    expect(run.credential.value).toBe(expected.password);
    expect(storedConfig()).toEqual({ baseUrl: expected.baseUrl, username: expected.username });
  });

  it('without a keyring keeps the password for the run only and completes', async () => {
    const run = startRun({ keyringUnavailable: true });
    await saveSettings({ baseUrl: 'https://x/g', username: 'j', password: 'secret' });
    expect({ ...connectionSettings }).toEqual({ baseUrl: 'https://x/g', username: 'j', password: 'secret' });
    expect(credentialState.keyringAvailable).toBe(false);
    expect(run.credential.value).toBeNull();
    expect(host!.readStoreFile('config.json')).not.toContain('secret');
    expect(isConfigured()).toBe(true);

    // Once a keyring answers again, the state says so.
    run.credential.unavailable = false;
    await saveSettings({ baseUrl: 'https://x/g', username: 'j', password: 'secret' });
    expect(credentialState.keyringAvailable).toBe(true);
    expect(run.credential.value).toBe('secret');
  });

  it.each<[string, string, string, HostErrorKind]>([
    ['the keyring write', 'credentials|set', 'keyring locked', 'system'],
    ['the store save', 'store|save', 'disque plein', 'store'],
  ])('a failure of %s is raised and leaves the shared record unchanged', async (_case, operation, text, kind) => {
    startRun({ config: { baseUrl: 'https://avant/g', username: 'avant' }, password: 'avant' });
    await loadSettings();
    failOperation(operation, text, kind);
    await expect(saveSettings({ baseUrl: 'https://apres/g', username: 'apres', password: 'apres' })).rejects.toThrow(text);
    expect({ ...connectionSettings }).toEqual({ baseUrl: 'https://avant/g', username: 'avant', password: 'avant' });
  });
});
