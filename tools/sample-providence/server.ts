// A sample CollectiveAccess Providence server for tests, benchmarks and the
// demo: the JSON web services the client uses, under any path prefix followed
// by "/service.php/" (as 1.7 serves them, the default) or "/service.php/json/"
// (as 2.0 does), with replies shaped like a real Providence 2.0 server's.
// Node built-ins only.
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { createFaults, faultFromJson, endpointKinds, type EndpointKind, type Fault, type FaultSwitches } from './faults';
import { apiGenerations, splitServicePath, wrongRootReply, type ApiGeneration } from './generations';
import { defaultUtcOffsetMinutes, parseOccurrenceQuery, passes } from './modified';
import { wordPresenceList } from './lists';
import { buildMuseum } from './museum';
import { drawPng } from './png';
import { phpJson } from './phpJson';
import { displayObject, displayOccurrence, editObject, editOccurrence, occurrenceHit, searchReply, type MediaUrl, type Rendition } from './replies';
import type { Account, Museum, MuseumObject, Representation } from './types';
import { applyWrite } from './writes';

export type { EndpointKind, Fault, FaultSwitches } from './faults';
export type { Museum } from './types';
export type { ApiGeneration } from './generations';
export { apiGenerations } from './generations';
export { buildMuseum, demoAccount, museumBuiltAt } from './museum';
export { defaultUtcOffsetMinutes } from './modified';

export interface SampleServerOptions {
  /** 0 (default) takes a free port. */
  port?: number;
  host?: string;
  /** Path before "/service.php" in `baseUrl`; any prefix is served. */
  prefix?: string;
  /** The museum to serve; built by `buildMuseum` when absent. */
  seed?: Museum;
  /** Generates that many campaigns of that many check records instead of the sample museum. */
  scale?: { campaigns: number; records: number };
  /** Latency added to every request. */
  latencyMs?: number;
  /** Finds list items only with the qualified query "ca_list_items.list_id:<id>",
   *  as a stock Providence 2.0 does; by default "list_id:<id>" works too. */
  qualifiedListQueryOnly?: boolean;
  /** The generation of web services to answer as: "1.7" (default) under "service.php/",
   *  "2.0" under "service.php/json/" (the 1.7 paths refused as a stock 2.0 does,
   *  the bare list query finding nothing). Switchable later with `faults.api`. */
  api?: ApiGeneration;
  /** The server's clock, in minutes east of UTC, in which a `modified:` clause's date is read
   *  (default `defaultUtcOffsetMinutes`, UTC−10). */
  utcOffsetMinutes?: number;
  /** A token that carries two requests at once dies for good, both answered 401, as on a
   *  Providence whose sessions live in files (its default cache) and whose PHP serves requests
   *  side by side. Switchable later with `faults.sharedTokenRace`. */
  sharedTokenRace?: boolean;
  /** The presence list's values worded as the captured Providence 2.0 server's ("Bien présent",
   *  "Bien manquant", "Non vu", "Bien détruit"). Switchable later with `faults.capturedPresenceWording`. */
  capturedPresenceWording?: boolean;
  /** Called with every request logged (the command line prints them with --log). */
  onRequest?: (request: RequestRecord) => void;
  /** The account to accept (replaces the museum's accounts). */
  username?: string;
  password?: string;
}

export interface RequestRecord {
  method: string;
  /** Path and query, the token shown as "T". */
  address: string;
  kind?: EndpointKind;
}

export interface SampleServer {
  /** For instance "http://127.0.0.1:40123/gestion2". */
  baseUrl: string;
  username: string;
  password: string;
  data: Museum;
  requests: RequestRecord[];
  faults: FaultSwitches;
  /** Tokens handed out by the sign-in; clear it to make every token stale. */
  tokens: Set<string>;
  /** The most requests of each endpoint kind under way at once so far; clear it to count afresh. */
  peakInFlight: Map<EndpointKind, number>;
  /** Minutes east of UTC of the server's clock (the `modified:` clause's dates). */
  utcOffsetMinutes: number;
  close(): Promise<void>;
}

const corsHeaders = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, GET, OPTIONS, DELETE, PUT',
  'Access-Control-Max-Age': '1000',
  'Access-Control-Allow-Headers': 'x-requested-with, Content-Type, origin, authorization, accept, client-security-token',
  'Cache-Control': 'no-cache, must-revalidate',
  Expires: 'Mon, 26 Jul 1997 05:00:00 GMT',
  Connection: 'close',
};

const maxBody = 16 * 1024 * 1024;

function sendJson(res: http.ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, { 'Content-type': 'application/json', ...corsHeaders });
  res.end(phpJson(body));
}

function sendEmpty(res: http.ServerResponse, status: number, message?: string, extra: Record<string, string> = {}): void {
  res.writeHead(status, message ?? http.STATUS_CODES[status] ?? '', { 'Content-type': 'text/html;charset=UTF-8', ...corsHeaders, ...(status === 204 ? {} : { 'Content-Length': '0' }), ...extra });
  res.end();
}

function denied(res: http.ServerResponse): void {
  sendEmpty(res, 401, 'Access denied', { 'WWW-Authenticate': 'Basic realm="CollectiveAccess Service API"' });
}

const missing = { ok: false, errors: ['ID does not exist'] };

function readBody(req: http.IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size > maxBody) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** The work time of a request under the shared-token race. */
const raceWorkMs = 5;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function isLoopback(address: string | undefined): boolean {
  return address !== undefined && (address === '::1' || address.startsWith('127.') || address.startsWith('::ffff:127.'));
}

/** "user:password" from a Basic header, each byte one character (ISO-8859-1). */
function basicCredentials(header: string | undefined): [string, string] | undefined {
  const m = header?.match(/^Basic\s+([A-Za-z0-9+/=]+)\s*$/i);
  if (!m) return undefined;
  const text = Buffer.from(m[1]!, 'base64').toString('latin1');
  const colon = text.indexOf(':');
  return colon < 0 ? undefined : [text.slice(0, colon), text.slice(colon + 1)];
}

interface Route {
  kind?: EndpointKind;
  /** For item and object reads: the id in the path, if any. */
  pathId?: string;
  control?: boolean;
  image?: { repId: number; rendition: Rendition };
  prefix: string;
  /** A service path under "service.php/json/". */
  json?: boolean;
}

function route(method: string, url: URL): Route | undefined {
  const path = url.pathname;
  if (path === '/__control/faults') return { control: true, prefix: '' };
  const image = path.match(/^(.*)\/media\/quorvale\/images\/(\d+)_(preview170|original)\.png$/);
  if (image) return { kind: 'image', image: { repId: Number(image[2]), rendition: image[3] as Rendition }, prefix: image[1]! };
  const at = path.indexOf('/service.php/');
  if (at < 0) return undefined;
  const prefix = path.slice(0, at);
  const { json, rest: servicePath } = splitServicePath(path.slice(at + '/service.php/'.length));
  const rest = servicePath.replace(/\/+$/, '');
  let m: RegExpMatchArray | null;
  if (/^auth\/login$/i.test(rest)) return { kind: 'login', prefix, json };
  if (/^find\/ca_occurrences$/i.test(rest)) return { kind: 'find', prefix, json };
  if (/^find\/ca_list_items$/i.test(rest)) return { kind: 'lists', prefix, json };
  if ((m = rest.match(/^item\/ca_occurrences(?:\/id\/([^/]+))?$/i))) {
    const kind: EndpointKind = method === 'PUT' ? 'put' : url.searchParams.get('format') === 'edit' ? 'itemEdit' : 'item';
    return { kind, pathId: m[1], prefix, json };
  }
  if ((m = rest.match(/^item\/ca_objects(?:\/id\/([^/]+))?$/i))) return { kind: 'object', pathId: m[1], prefix, json };
  return { prefix, json };
}

function findRepresentation(museum: Museum, repId: number): [MuseumObject, Representation] | undefined {
  for (const obj of museum.objects.values()) {
    const rep = obj.representations.find((r) => r.id === repId);
    if (rep) return [obj, rep];
  }
  return undefined;
}

export async function startSampleServer(options: SampleServerOptions = {}): Promise<SampleServer> {
  const host = options.host ?? '127.0.0.1';
  const prefix = options.prefix ?? '/gestion2';
  const accounts: Account[] | undefined =
    options.username !== undefined ? [{ username: options.username, password: options.password ?? '' }] : undefined;
  const data = options.seed ?? buildMuseum({ ...(options.scale ? { scale: options.scale } : {}), ...(accounts ? { accounts } : {}) });
  if (accounts && options.seed) data.accounts = accounts;
  if (options.api !== undefined && !apiGenerations.includes(options.api)) throw new Error(`unknown api ${String(options.api)}`);
  const faults = createFaults(options.latencyMs ?? 0, options.api ?? '1.7', options.sharedTokenRace === true, options.capturedPresenceWording === true);
  const requests: RequestRecord[] = [];
  const tokens = new Set<string>();
  const inFlight = new Map<EndpointKind, number>();
  // Under the shared-token race: requests under way per token, and the tokens killed by an overlap.
  const tokenInFlight = new Map<string, number>();
  const deadTokens = new Set<string>();
  const peakInFlight = new Map<EndpointKind, number>();
  const pictures = new Map<string, Buffer>();
  const utcOffsetMinutes = options.utcOffsetMinutes ?? defaultUtcOffsetMinutes;
  let origin = '';

  const media = (requestPrefix: string): MediaUrl => (rep, rendition) =>
    `${origin}${requestPrefix}/media/quorvale/images/${rep.id}_${rendition}.png`;

  async function serve(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const method = req.method ?? 'GET';
    const url = new URL(req.url ?? '/', 'http://sample.invalid');
    const routed = route(method, url);
    if (routed?.control) return control(req, res, method);
    // A service path of the other generation is no endpoint of this server.
    const wrongRoot = routed && routed.kind !== 'image' ? wrongRootReply(faults.apiGeneration, routed.json === true, routed.kind) : undefined;
    const r: Route | undefined = wrongRoot && routed ? { prefix: routed.prefix } : routed;
    const shown = new URLSearchParams(url.searchParams);
    if (shown.has('authToken')) shown.set('authToken', 'T');
    const query = shown.toString();
    const address = url.pathname + (query ? `?${query}` : '');
    const record: RequestRecord = r?.kind ? { method, address, kind: r.kind } : { method, address };
    requests.push(record);
    options.onRequest?.(record);
    const kind = r?.kind;
    if (kind !== undefined) {
      const now = (inFlight.get(kind) ?? 0) + 1;
      inFlight.set(kind, now);
      peakInFlight.set(kind, Math.max(now, peakInFlight.get(kind) ?? 0));
      res.once('close', () => inFlight.set(kind, (inFlight.get(kind) ?? 1) - 1));
    }

    const given = url.searchParams.get('authToken');
    if (given !== null && kind !== undefined && kind !== 'login' && kind !== 'image' && faults.tokenRace) {
      const now = (tokenInFlight.get(given) ?? 0) + 1;
      tokenInFlight.set(given, now);
      if (now > 1) deadTokens.add(given);
      res.once('close', () => tokenInFlight.set(given, (tokenInFlight.get(given) ?? 1) - 1));
    }

    wordPresenceList(data.lists, faults.presenceWording === 'captured');
    const fault = faults.match(r?.kind, address);
    // Under the race each request takes a few milliseconds of work, as PHP's would.
    const wait = faults.globalLatencyMs + (fault?.latencyMs ?? 0) + (faults.tokenRace ? raceWorkMs : 0);
    if (wait > 0) await sleep(wait);
    if (fault?.reset) {
      req.socket.destroy();
      return;
    }
    if (fault?.hang) return;
    if (fault?.noContent) return sendEmpty(res, 204);
    if (fault?.proxy !== undefined) {
      const title = `${fault.proxy} ${http.STATUS_CODES[fault.proxy]}`;
      res.writeHead(fault.proxy, { 'Content-Type': 'text/html', Server: 'nginx', Connection: 'close' });
      res.end(`<html>\r\n<head><title>${title}</title></head>\r\n<body>\r\n<center><h1>${title}</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n`);
      return;
    }
    if (fault?.nonJson) {
      res.writeHead(fault.status ?? 200, { 'Content-type': fault.contentType ?? 'text/html;charset=UTF-8', ...corsHeaders });
      res.end(fault.body ?? '<html><body><h1>Erreur interne</h1><p>Le service est momentanément indisponible.</p></body></html>');
      return;
    }
    if (fault?.status !== undefined || fault?.body !== undefined) {
      res.writeHead(fault.status ?? 200, { 'Content-type': fault.contentType ?? 'text/html;charset=UTF-8', ...corsHeaders });
      res.end(fault.body ?? '');
      return;
    }
    if (method === 'OPTIONS') return sendEmpty(res, 200);
    if (!r) return sendEmpty(res, 404);
    if (wrongRoot) return wrongRoot.status === 404 ? sendEmpty(res, 404) : sendJson(res, 200, wrongRoot.body);

    if (r.kind === 'image') return image(res, r.image!.repId, r.image!.rendition);
    if (r.kind === 'login') return login(req, res);
    if (!tokens.has(given ?? '') || deadTokens.has(given ?? '')) return denied(res);
    const mediaUrl = media(r.prefix);
    const id = Number(r.pathId ?? url.searchParams.get('id') ?? NaN);
    switch (r.kind) {
      case 'find': return find(res, url.searchParams.get('q') ?? '');
      case 'lists': return lists(res, url.searchParams.get('q') ?? '');
      case 'item':
      case 'itemEdit': {
        const occ = data.occurrences.get(id);
        if (!occ) return sendJson(res, 200, missing);
        return sendJson(res, 200, r.kind === 'item' ? displayOccurrence(data, occ, mediaUrl) : editOccurrence(data, occ, mediaUrl));
      }
      case 'put': return put(req, res, id, fault);
      case 'object': {
        const obj = data.objects.get(id);
        if (!obj) return sendJson(res, 200, missing);
        return sendJson(res, 200, url.searchParams.get('format') === 'edit' ? editObject(obj) : displayObject(data, obj, mediaUrl));
      }
      default:
        // What a Providence server answers to a service path it does not know.
        return sendJson(res, 200, { ok: false, errors: { message: 'Action is not defined', code: 400 } });
    }
  }

  function login(req: http.IncomingMessage, res: http.ServerResponse): void {
    const given = basicCredentials(req.headers.authorization);
    const account = given && data.accounts.find((a) => a.username === given[0] && a.password === given[1]);
    if (!account) return denied(res);
    const token = randomBytes(32).toString('hex');
    tokens.add(token);
    sendJson(res, 200, { ok: true, authToken: token });
  }

  function find(res: http.ServerResponse, q: string): void {
    const query = parseOccurrenceQuery(q, utcOffsetMinutes);
    const wanted = query.unknown ? undefined : query.typeCode;
    const type = wanted === 'campagne' || wanted === '99' ? 'campagne' : wanted === 'recolement' || wanted === '100' ? 'recolement' : undefined;
    const hits = type
      ? [...data.occurrences.values()]
          .filter((o) => o.type === type && passes(query.modified, o.modifiedAt))
          .sort((a, b) => a.id - b.id)
          .map(occurrenceHit)
      : [];
    sendJson(res, 200, searchReply(hits));
  }

  function lists(res: http.ServerResponse, q: string): void {
    const qualifiedOnly = options.qualifiedListQueryOnly === true || faults.apiGeneration === '2.0';
    const m = q.trim().match(qualifiedOnly ? /^ca_list_items\.list_id:(\d+)$/ : /^(?:ca_list_items\.)?list_id:(\d+)$/);
    const list = m ? data.lists.get(Number(m[1])) : undefined;
    const hits = (list?.items ?? []).map((i) => ({ item_id: i.itemId, id: i.itemId, idno: i.idno, display_label: i.label }));
    sendJson(res, 200, searchReply(hits));
  }

  async function put(req: http.IncomingMessage, res: http.ServerResponse, id: number, fault: Fault | undefined): Promise<void> {
    const raw = await readBody(req);
    let body: unknown;
    try {
      body = JSON.parse(raw.toString('utf8'));
    } catch {
      // A body that is not JSON makes Providence fail with an empty 500.
      return sendEmpty(res, 500, 'Internal Server Error', { 'Content-type': 'text/html; charset=UTF-8' });
    }
    const occ = data.occurrences.get(id);
    if (!occ) return sendJson(res, 200, missing);
    const result = applyWrite(data, occ, body, fault);
    sendJson(res, 200, result.ok ? { ok: true, occurrence_id: String(id) } : { ok: false, errors: result.errors });
  }

  function image(res: http.ServerResponse, repId: number, rendition: Rendition): void {
    const found = findRepresentation(data, repId);
    if (!found) return sendEmpty(res, 404);
    const [, rep] = found;
    const key = `${rep.id}:${rendition}:${rep.hue}:${rep.pattern}`;
    let png = pictures.get(key);
    if (!png) {
      png = rendition === 'preview170' ? drawPng(170, 128, rep.hue, rep.pattern) : drawPng(400, 300, rep.hue, rep.pattern);
      pictures.set(key, png);
    }
    res.writeHead(200, { 'Content-Type': rep.mimetype, 'Content-Length': String(png.length), Connection: 'close' });
    res.end(png);
  }

  async function control(req: http.IncomingMessage, res: http.ServerResponse, method: string): Promise<void> {
    if (!isLoopback(req.socket.remoteAddress)) return sendEmpty(res, 403);
    if (method === 'DELETE') {
      faults.clear();
      return sendJson(res, 200, { ok: true });
    }
    if (method === 'GET') {
      return sendJson(res, 200, {
        ok: true,
        latencyMs: faults.globalLatencyMs,
        api: faults.apiGeneration,
        sharedTokenRace: faults.tokenRace,
        presenceWording: faults.presenceWording,
        faults: faults.rules.map((r) => ({ kind: r.kind, path: r.path?.source, fault: r.fault, seen: r.seen })),
      });
    }
    if (method !== 'POST') return sendEmpty(res, 405);
    try {
      const body = JSON.parse((await readBody(req)).toString('utf8')) as Record<string, unknown>;
      if (typeof body.latencyMs === 'number' && body.fault === undefined) {
        faults.latency(body.latencyMs);
        return sendJson(res, 200, { ok: true });
      }
      if (typeof body.sharedTokenRace === 'boolean' && body.fault === undefined) {
        faults.sharedTokenRace(body.sharedTokenRace);
        return sendJson(res, 200, { ok: true });
      }
      if (typeof body.capturedPresenceWording === 'boolean' && body.fault === undefined) {
        faults.capturedPresenceWording(body.capturedPresenceWording);
        return sendJson(res, 200, { ok: true });
      }
      if (body.api !== undefined && body.fault === undefined) {
        if (!apiGenerations.includes(body.api as ApiGeneration)) throw new Error(`api: one of ${apiGenerations.join(', ')} expected`);
        faults.api(body.api as ApiGeneration);
        return sendJson(res, 200, { ok: true });
      }
      const fault = faultFromJson(body.fault);
      if (typeof body.kind === 'string') {
        if (!endpointKinds.includes(body.kind as EndpointKind)) throw new Error(`unknown kind ${body.kind}`);
        faults.set(body.kind as EndpointKind, fault);
      } else if (typeof body.path === 'string') {
        faults.set(new RegExp(body.path), fault);
      } else {
        throw new Error('kind or path expected');
      }
      sendJson(res, 200, { ok: true });
    } catch (e) {
      sendJson(res, 400, { ok: false, errors: [e instanceof Error ? e.message : String(e)] });
    }
  }

  const server = http.createServer((req, res) => {
    serve(req, res).catch(() => {
      if (!res.headersSent) sendEmpty(res, 500);
      else res.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  origin = `http://${host.includes(':') ? `[${host}]` : host}:${port}`;
  const account = data.accounts[0] ?? { username: '', password: '' };
  return {
    baseUrl: `${origin}${prefix}`,
    username: account.username,
    password: account.password,
    data,
    requests,
    faults,
    tokens,
    peakInFlight,
    utcOffsetMinutes,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
