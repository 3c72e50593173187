// A stand-in for the native host in the page's tests: the same services and
// operation shapes as the call bridge, implemented with Node. HTTP goes over
// real sockets, stores write real files in a temporary folder, the credential
// entry lives in memory (with a switch that makes the keyring unavailable).
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, existsSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import https from 'node:https';
import { setTransport, type HostErrorKind, type Transport } from '../../host/bridge';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A failure as the host reports it: its kind and its text. */
export interface HostFailure {
  kind: HostErrorKind;
  message: string;
}

/** The error the host's bridge rejects with: the kind and the text in one JSON text, as the real host sends them. */
export function hostFailure(kind: HostErrorKind, message: string): Error {
  return new Error(JSON.stringify({ kind, message } satisfies HostFailure));
}

export interface NodeHostOptions {
  /** Folder of config.json / data.json; a fresh temporary folder when absent. */
  dataDir?: string;
  /** Starts with the keyring unavailable. */
  keyringUnavailable?: boolean;
  /** Initial password in the keyring entry. */
  password?: string | null;
}

export interface NodeHost {
  dataDir: string;
  /** Text of a store file as written, or undefined when it does not exist. */
  readStoreFile(name: string): string | undefined;
  /** Writes a store file directly (before the page opens it). */
  writeStoreFile(name: string, text: string): void;
  credential: { value: string | null; unavailable: boolean };
  opened: string[];
  requests: { method: string; url: string }[];
  /** Number of times each store file was written. */
  saves: Map<string, number>;
  /**
   * Called before each store save with the file name; a promise delays the
   * save until it settles, a throw or a rejection makes the save fail.
   */
  beforeSave?: (name: string) => Promise<void> | void;
  /** How many times the page was printed. */
  prints: number;
  /**
   * What the save dialog answers for a suggested name: a path, or null for a
   * cancelled dialog (the default).
   */
  saveDialog: (suggestedName: string) => string | null;
  /**
   * Makes calls fail as the host would: given a call's "service|operation" and
   * arguments, the failure to answer with, or nothing to let the call through.
   */
  failCall?: (name: string, args: Record<string, unknown>) => HostFailure | undefined;
  /** Puts the previous transport back. */
  uninstall(): void;
}

interface OpenStore {
  path: string;
  name: string;
  map: Map<string, Json>;
}

interface PendingRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Buffer | null;
  abort: AbortController;
}

interface Body {
  data: Buffer;
  at: number;
}

const chunkSize = 64 * 1024;

// UTF-16 code units order texts as their UTF-8 bytes do, except that a surrogate
// (half of a character beyond U+FFFF) must come after U+E000–U+FFFF.
function byteRank(unit: number): number {
  if (unit < 0xd800) return unit;
  return unit <= 0xdfff ? unit + 0x2000 : unit - 0x800;
}

/** Orders texts as their UTF-8 bytes do. */
function byteOrder(a: string, b: string): number {
  const shorter = Math.min(a.length, b.length);
  for (let i = 0; i < shorter; i++) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x !== y) return byteRank(x) - byteRank(y);
  }
  return a.length - b.length;
}

/** `value` with every object's members in byte order; a part already in order is itself, not a copy. */
function sortedNested(value: Json): Json {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    let copy: Json[] | undefined;
    for (let i = 0; i < value.length; i++) {
      const element = sortedNested(value[i]!);
      if (element !== value[i]) (copy ??= value.slice())[i] = element;
    }
    return copy ?? value;
  }
  const keys = Object.keys(value);
  let changed = false;
  for (let i = 1; i < keys.length && !changed; i++) changed = byteOrder(keys[i - 1]!, keys[i]!) > 0;
  let members: Map<string, Json> | undefined;
  for (const key of keys) {
    const member = sortedNested(value[key]!);
    if (member !== value[key]) (members ??= new Map()).set(key, member);
  }
  if (!changed && !members) return value;
  const entries = keys.sort(byteOrder).map((key): [string, Json] => [key, members?.get(key) ?? value[key]!]);
  // A member named "__proto__" stays a member, as in the host's file.
  return Object.fromEntries(entries) as Json;
}

/** The host's store file format: two-space indent, nested keys sorted bytewise. */
export function formatStoreText(map: Map<string, Json>): string {
  if (map.size === 0) return '{}';
  // Each member printed inside an object of its own, so that it comes out indented as
  // the file's member (a pass adding the indent after the fact costs more than the printing).
  const lines = [...map.entries()].map(([k, v]) => JSON.stringify({ [k]: sortedNested(v) }, null, 2).slice(2, -2));
  return `{\n${lines.join(',\n')}\n}`;
}

function withoutQuery(address: string): string {
  const cut = address.search(/[?#]/);
  return cut < 0 ? address : address.slice(0, cut);
}

function decodeDataUrl(url: string): Buffer {
  const comma = url.indexOf(',');
  const meta = url.slice(5, comma);
  const payload = url.slice(comma + 1);
  return meta.endsWith(';base64') ? Buffer.from(decodeURIComponent(payload), 'base64') : Buffer.from(decodeURIComponent(payload), 'utf8');
}

function sendOnce(req: PendingRequest, url: URL): Promise<http.IncomingMessage> {
  const lib = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const outgoing = lib.request(
      url,
      {
        method: req.method,
        headers: Object.fromEntries(req.headers.map(([k, v]) => [k, v])),
        signal: req.abort.signal,
        agent: false,
      },
      resolve,
    );
    outgoing.on('error', reject);
    if (req.body) outgoing.end(req.body);
    else outgoing.end();
  });
}

function readAll(message: http.IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    message.on('data', (c: Buffer) => parts.push(c));
    message.on('end', () => resolve(Buffer.concat(parts)));
    message.on('error', reject);
  });
}

interface Exchanged {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  data: Buffer;
}

// The host's argument readers and their texts, one wording for every service.
const argument = (args: Record<string, unknown>, name: string): unknown => {
  if (!(name in args)) throw hostFailure('argument', `Argument manquant : « ${name} ».`);
  return args[name];
};
const textArgument = (args: Record<string, unknown>, name: string): string => {
  const value = argument(args, name);
  if (typeof value !== 'string') throw hostFailure('argument', `Argument « ${name} » : texte attendu.`);
  return value;
};
const optionalTextArgument = (args: Record<string, unknown>, name: string): string | undefined => {
  if (args[name] === undefined || args[name] === null) return undefined;
  return textArgument(args, name);
};
const handleArgument = (args: Record<string, unknown>, name: string, expected: string): number => {
  const value = argument(args, name);
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) throw hostFailure('argument', `Argument « ${name} » : ${expected}.`);
  return value;
};
/** A pattern's step: a member name or "*", or a list of the names it takes ("*" there is a name). */
type PatternStep = string | readonly string[];
const isPatternStep = (step: unknown): step is PatternStep =>
  typeof step === 'string' || (Array.isArray(step) && step.length > 0 && step.every((name) => typeof name === 'string'));
const patternArgument = (args: Record<string, unknown>, name: string): PatternStep[] => {
  const value = argument(args, name);
  if (!Array.isArray(value) || value.length === 0 || !value.every(isPatternStep)) {
    throw hostFailure('argument', `Argument « ${name} » : liste de noms attendue.`);
  }
  return value as PatternStep[];
};

/** Whether a step takes an object's member `name`. */
const stepTakes = (step: PatternStep, name: string): boolean =>
  typeof step === 'string' ? step === '*' || step === name : step.includes(name);

/** A copy of `value` without the members `pattern` reaches, as the host's store answers it. */
function leaveOut(value: Json, pattern: readonly PatternStep[], level = 0): Json {
  const step = pattern[level]!;
  const last = level + 1 === pattern.length;
  if (Array.isArray(value)) return step === '*' && !last ? value.map((element) => leaveOut(element, pattern, level + 1)) : structuredClone(value);
  if (value === null || typeof value !== 'object') return value;
  const kept: [string, Json][] = [];
  for (const [name, member] of Object.entries(value)) {
    const taken = stepTakes(step, name);
    if (taken && last) continue;
    kept.push([name, taken ? leaveOut(member, pattern, level + 1) : structuredClone(member)]);
  }
  // Defines each member, a "__proto__" one too, as the host's answer holds it.
  return Object.fromEntries(kept) as Json;
}

/** What `pattern` reaches, with the index or name taken at each "*" or list step. */
function matchesOf(value: Json, pattern: readonly PatternStep[], level = 0, steps: (number | string)[] = []): [(number | string)[], Json][] {
  if (level === pattern.length) return [[[...steps], structuredClone(value)]];
  const step = pattern[level]!;
  if (Array.isArray(value)) {
    return step === '*' ? value.flatMap((element, index) => matchesOf(element, pattern, level + 1, [...steps, index])) : [];
  }
  if (value === null || typeof value !== 'object') return [];
  if (typeof step === 'string' && step !== '*') return Object.hasOwn(value, step) ? matchesOf(value[step]!, pattern, level + 1, steps) : [];
  return Object.entries(value)
    .filter(([name]) => stepTakes(step, name))
    .flatMap(([name, member]) => matchesOf(member, pattern, level + 1, [...steps, name]));
}

const requestHandle = (args: Record<string, unknown>): number => handleArgument(args, 'rid', 'numéro de requête attendu');

function requestFrom(args: Record<string, unknown>): PendingRequest {
  const url = textArgument(args, 'url');
  const scheme = url.slice(0, Math.max(0, url.indexOf(':'))).toLowerCase();
  if (scheme !== 'http' && scheme !== 'https' && scheme !== 'data') throw hostFailure('argument', `scheme ${scheme} not supported`);
  const body = typeof args.body === 'string' ? Buffer.from(args.body, 'base64') : null;
  const headers = (args.headers as [string, string][] | undefined) ?? [];
  return { method: textArgument(args, 'method'), url, headers, body, abort: new AbortController() };
}

export function installNodeHost(options: NodeHostOptions = {}): NodeHost {
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'quorvale-page-'));
  mkdirSync(dataDir, { recursive: true });
  const stores = new Map<number, OpenStore>();
  const byPath = new Map<string, number>();
  const pending = new Map<number, PendingRequest>();
  const bodies = new Map<number, Body>();
  // One-call requests stoppable together by the key the page gave them; a stopped key stays stopped.
  const keyed = new Map<string, Set<AbortController>>();
  const stoppedKeys = new Set<string>();
  // Texts sent in parts, by store path and key, until their last part.
  const texts = new Map<string, { nextPart: number; text: string }>();
  let nextRid = 1;

  const host: NodeHost = {
    dataDir,
    readStoreFile: (name) => {
      const p = join(dataDir, name);
      return existsSync(p) ? readFileSync(p, 'utf8') : undefined;
    },
    writeStoreFile: (name, text) => writeFileSync(join(dataDir, name), text),
    credential: { value: options.password ?? null, unavailable: options.keyringUnavailable ?? false },
    opened: [],
    requests: [],
    saves: new Map(),
    prints: 0,
    saveDialog: () => null,
    uninstall: () => setTransport(previous),
  };

  const store = (args: Record<string, unknown>): OpenStore => {
    const rid = handleArgument(args, 'rid', 'numéro de fichier de données attendu');
    const s = stores.get(rid);
    if (!s) throw hostFailure('argument', `Aucun fichier de données n’est ouvert sous le numéro ${String(args.rid)}.`);
    return s;
  };

  const saveStore = (s: OpenStore): void => {
    const tmp = `${s.path}.tmp`;
    writeFileSync(tmp, formatStoreText(s.map));
    renameSync(tmp, s.path);
    host.saves.set(s.name, (host.saves.get(s.name) ?? 0) + 1);
  };

  const keyring = (): void => {
    if (host.credential.unavailable) throw hostFailure('unavailable', 'credential store unavailable: no Secret Service in the tests');
  };

  // The whole exchange, redirects followed: both the streaming and the one-call operations end here.
  const exchange = async (req: PendingRequest): Promise<Exchanged> => {
    try {
      return await exchangeOnce(req);
    } catch (error) {
      // The host's text for a request stopped by the page.
      if (req.abort.signal.aborted) throw hostFailure('cancelled', 'requête annulée');
      throw error;
    }
  };
  const exchangeOnce = async (req: PendingRequest): Promise<Exchanged> => {
    host.requests.push({ method: req.method, url: req.url });
    if (req.url.startsWith('data:')) return { status: 200, statusText: 'OK', url: req.url, headers: [], data: decodeDataUrl(req.url) };
    let url: URL;
    try {
      url = new URL(req.url);
    } catch {
      throw hostFailure('transport', `error sending request for url (${withoutQuery(req.url)})`);
    }
    let response: http.IncomingMessage | undefined;
    for (let hop = 0; hop <= 10; hop++) {
      try {
        response = await sendOnce(req, url);
      } catch {
        throw hostFailure('transport', `error sending request for url (${withoutQuery(url.href)})`);
      }
      const location = response.headers.location;
      if (response.statusCode && [301, 302, 303, 307, 308].includes(response.statusCode) && location) {
        response.resume();
        url = new URL(location, url);
        if (hop === 10) throw hostFailure('transport', `error following redirect for url (${withoutQuery(url.href)})`);
        continue;
      }
      break;
    }
    const message = response!;
    let data: Buffer;
    try {
      data = await readAll(message);
    } catch {
      throw hostFailure('transport', `request or response body error for url (${withoutQuery(url.href)})`);
    }
    if ([101, 103, 204, 205, 304].includes(message.statusCode ?? 0)) data = Buffer.alloc(0);
    const headers: [string, string][] = [];
    for (let i = 0; i + 1 < message.rawHeaders.length; i += 2) {
      headers.push([message.rawHeaders[i]!.toLowerCase(), message.rawHeaders[i + 1]!]);
    }
    return { status: message.statusCode ?? 0, statusText: message.statusMessage ?? '', url: url.href, headers, data };
  };

  const operations: Record<string, (args: Record<string, unknown>) => Promise<unknown> | unknown> = {
    'store|load': (args) => {
      const name = textArgument(args, 'path');
      // The host's rule: a plain name of the data folder, not hidden.
      if (name === '' || name.startsWith('.') || /[/\\\0]/.test(name)) {
        throw hostFailure('refused', `Nom de fichier refusé : « ${name} ». Seul un nom de fichier simple du dossier des données est accepté.`);
      }
      const path = join(dataDir, name);
      const open = byPath.get(path);
      if (open !== undefined) return open;
      const map = new Map<string, Json>();
      if (existsSync(path)) {
        try {
          const parsed = JSON.parse(readFileSync(path, 'utf8')) as Json;
          if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
            for (const [k, v] of Object.entries(parsed)) map.set(k, v);
          }
        } catch {
          // unreadable file: empty store
        }
      }
      const rid = nextRid++;
      stores.set(rid, { path, name, map });
      byPath.set(path, rid);
      return rid;
    },
    'store|get_store': (args) => byPath.get(join(dataDir, String(args.path))) ?? null,
    'store|get': (args) => {
      const s = store(args);
      const key = textArgument(args, 'key');
      const without = args.without === undefined || args.without === null ? undefined : patternArgument(args, 'without');
      if (!s.map.has(key)) return [null, false];
      const value = s.map.get(key)!;
      return [without ? leaveOut(value, without) : structuredClone(value), true];
    },
    'store|get_matches': (args) => {
      const s = store(args);
      const key = textArgument(args, 'key');
      const pattern = patternArgument(args, 'pattern');
      return s.map.has(key) ? matchesOf(s.map.get(key)!, pattern) : [];
    },
    'store|set': (args) => {
      // The real bridge carries a JSON text: a copy, never a shared reference.
      const s = store(args);
      s.map.set(textArgument(args, 'key'), JSON.parse(JSON.stringify(argument(args, 'value'))) as Json);
      return null;
    },
    'store|set_text': (args) => {
      const s = store(args);
      const key = textArgument(args, 'key');
      const text = textArgument(args, 'text');
      const part = 'part' in args ? args.part : 0;
      if (typeof part !== 'number' || !Number.isInteger(part) || part < 0) {
        throw hostFailure('argument', 'Argument « part » : nombre entier positif attendu.');
      }
      const last = 'last' in args ? args.last : true;
      if (typeof last !== 'boolean') throw hostFailure('argument', 'Argument « last » : booléen attendu.');
      const id = `${s.path}\0${key}`;
      const transit = part === 0 ? { nextPart: 0, text: '' } : texts.get(id);
      if (!transit || transit.nextPart !== part) {
        texts.delete(id);
        throw hostFailure('store', `Texte refusé pour la clé « ${key} » : la partie ${part} ne suit pas la précédente.`);
      }
      transit.text += text;
      transit.nextPart = part + 1;
      texts.set(id, transit);
      if (!last) return null;
      texts.delete(id);
      let value: Json;
      try {
        value = JSON.parse(transit.text) as Json;
      } catch {
        throw hostFailure('store', `Texte refusé pour la clé « ${key} » : ce n’est pas du JSON valide.`);
      }
      s.map.set(key, value);
      return null;
    },
    'store|set_at': (args) => {
      const s = store(args);
      const key = textArgument(args, 'key');
      const changes = argument(args, 'changes');
      if (!Array.isArray(changes)) throw hostFailure('argument', 'Argument « changes » : liste attendue.');
      const steps = changes.map((change) => {
        const path = change !== null && typeof change === 'object' && !Array.isArray(change) && 'value' in change ? change.path : undefined;
        if (!Array.isArray(path) || path.length === 0) {
          throw hostFailure('argument', 'Argument « changes » : chaque modification a un chemin non vide et une valeur.');
        }
        for (const step of path) {
          if (!(typeof step === 'string' || (typeof step === 'number' && Number.isInteger(step) && step >= 0))) {
            throw hostFailure('argument', 'Argument « changes » : un pas de chemin est un indice ou un nom de membre.');
          }
        }
        return { path: path as (string | number)[], value: (change as { value: Json }).value };
      });
      if (!s.map.has(key)) throw hostFailure('store', `Modification refusée : la clé « ${key} » est absente.`);
      const startsWith = (long: readonly unknown[], short: readonly unknown[]): boolean => short.every((step, i) => long[i] === step);
      for (const [i, a] of steps.entries()) {
        for (const b of steps.slice(i + 1)) {
          if (startsWith(a.path, b.path) || startsWith(b.path, a.path)) {
            throw hostFailure('store', `Modification refusée pour la clé « ${key} » : deux chemins se recouvrent.`);
          }
        }
      }
      // Every path checked before any value is put: a refusal changes nothing.
      const value = s.map.get(key)!;
      const nowhere = (): Error => hostFailure('store', `Modification refusée pour la clé « ${key} » : un chemin ne mène à aucune valeur.`);
      const holds = (parent: Json, step: string | number): parent is Json[] | { [name: string]: Json } =>
        typeof step === 'number'
          ? Array.isArray(parent) && step < parent.length
          : parent !== null && typeof parent === 'object' && !Array.isArray(parent) && Object.hasOwn(parent, step);
      const places = steps.map(({ path }) => {
        let parent: Json = value;
        for (const step of path.slice(0, -1)) {
          if (!holds(parent, step)) throw nowhere();
          parent = (parent as Record<string | number, Json>)[step]!;
        }
        const last = path[path.length - 1]!;
        if (!holds(parent, last)) throw nowhere();
        return { parent: parent as Record<string | number, Json>, last };
      });
      // The real bridge carries a JSON text: copies, never shared references.
      places.forEach(({ parent, last }, i) => (parent[last] = JSON.parse(JSON.stringify(steps[i]!.value)) as Json));
      return null;
    },
    'store|has': (args) => store(args).map.has(textArgument(args, 'key')),
    'store|delete': (args) => store(args).map.delete(textArgument(args, 'key')),
    'store|clear': (args) => (store(args).map.clear(), null),
    'store|keys': (args) => [...store(args).map.keys()],
    'store|length': (args) => store(args).map.size,
    'store|save': (args) => {
      const s = store(args);
      // The host reports a failed write of a data file as a store failure.
      const failed = (error: unknown): never => {
        throw hostFailure('store', error instanceof Error ? error.message : String(error));
      };
      let gate: Promise<void> | void = undefined;
      try {
        gate = host.beforeSave?.(s.name);
      } catch (error) {
        failed(error);
      }
      if (!gate) return (saveStore(s), null);
      return gate.then(() => (saveStore(s), null), failed);
    },
    'http|fetch': (args) => {
      const rid = nextRid++;
      pending.set(rid, requestFrom(args));
      return rid;
    },
    'http|fetch_send': async (args) => {
      const rid = requestHandle(args);
      const req = pending.get(rid);
      if (!req) throw hostFailure('argument', 'request not found');
      pending.delete(rid);
      const { data, ...head } = await exchange(req);
      const bodyRid = nextRid++;
      bodies.set(bodyRid, { data, at: 0 });
      return { ...head, rid: bodyRid };
    },
    'http|fetch_whole': async (args) => {
      const key = optionalTextArgument(args, 'cancelKey');
      const req = requestFrom(args);
      if (typeof key !== 'string') {
        const { data, ...head } = await exchange(req);
        return { ...head, body: data.toString('base64') };
      }
      if (stoppedKeys.has(key)) throw hostFailure('cancelled', 'requête annulée');
      const group = keyed.get(key) ?? new Set<AbortController>();
      keyed.set(key, group.add(req.abort));
      try {
        const { data, ...head } = await exchange(req);
        return { ...head, body: data.toString('base64') };
      } finally {
        group.delete(req.abort);
        if (group.size === 0 && keyed.get(key) === group) keyed.delete(key);
      }
    },
    'http|fetch_whole_cancel': (args) => {
      const key = textArgument(args, 'cancelKey');
      stoppedKeys.add(key);
      for (const abort of keyed.get(key) ?? []) abort.abort();
      keyed.delete(key);
      return null;
    },
    'http|fetch_read_body': (args) => {
      const rid = requestHandle(args);
      const body = bodies.get(rid);
      if (!body) throw hostFailure('argument', 'body not found');
      const chunk = body.data.subarray(body.at, body.at + chunkSize);
      body.at += chunk.length;
      const done = body.at >= body.data.length;
      if (done) bodies.delete(rid);
      return Buffer.concat([chunk, Buffer.from([done ? 1 : 0])]).toString('base64');
    },
    'http|fetch_cancel': (args) => {
      const rid = requestHandle(args);
      pending.get(rid)?.abort.abort();
      pending.delete(rid);
      return null;
    },
    'http|fetch_cancel_body': (args) => (bodies.delete(requestHandle(args)), null),
    'opener|open_url': (args) => {
      const url = textArgument(args, 'url');
      const program = optionalTextArgument(args, 'with');
      const allowed = ['mailto:', 'tel:', 'http://', 'https://'].some((p) => url.startsWith(p));
      if (!allowed || program !== undefined) {
        throw hostFailure('refused', `Not allowed to open url ${url}${program !== undefined ? ` with ${program}` : ''}`);
      }
      host.opened.push(url);
      return null;
    },
    'credentials|get': () => (keyring(), host.credential.value),
    'credentials|set': (args) => {
      const password = textArgument(args, 'password');
      keyring();
      host.credential.value = password;
      return null;
    },
    'credentials|delete': () => {
      keyring();
      const had = host.credential.value !== null;
      host.credential.value = null;
      return had;
    },
    'document|print': () => (host.prints++, true),
    'document|save_text': (args) => {
      const suggestedName = textArgument(args, 'suggestedName');
      const text = textArgument(args, 'text');
      const path = host.saveDialog(suggestedName);
      if (path === null) return null;
      const tmp = `${path}.tmp`;
      try {
        writeFileSync(tmp, text);
        renameSync(tmp, path);
      } catch (error) {
        throw hostFailure('system', `Enregistrement impossible dans « ${path} » : ${(error as Error).message}`);
      }
      return path;
    },
    'app|name': () => 'Quorvale',
    'app|version': () => '0.4.0',
  };

  const transport: Transport = async (service, operation, args) => {
    const name = `${service}|${operation}`;
    const op = operations[name];
    if (!op) throw hostFailure('refused', `Command ${name} not allowed by ACL`);
    const failure = host.failCall?.(name, args);
    if (failure) throw hostFailure(failure.kind, failure.message);
    return op(args);
  };
  const previous = setTransport(transport);
  return host;
}
