// The program's only way to the collections server: the JSON web services of a
// CollectiveAccess Providence instance, under "service.php" (1.7) or
// "service.php/json" (2.x). Every call is handed the settings and the token of
// its caller's operation; the token carries the root its sign-in found. The
// only thing kept here is that root, per server address, for the run.
import { bytesToBase64, isHostError } from '../host/bridge';
import { httpRequest, type HttpRequest, type HttpResponse } from '../host/http';
import type { JsonValue } from '../host/store';
import { CaError, markTransportFailure } from './caError';
import { firstPresent, isContainer, isMissing, isTrue, member, memberOrder, memberValues, numberFrom, setOwn, textForm } from './json';
import { flattenValues, preferredLabel } from './readers';
import { trimTrailingSlashes } from './text';
import type { ConnectionSettings, ListOption, MediaItem, ObjectSummary } from './records';

/** Occurrence type of the campaigns. */
export const campaignTypeCode = 'campagne';
/** Occurrence type of the check records. */
export const ficheTypeCode = 'recolement';
/** Relationship between a check record and the object it checks. */
export const checkedObjectRelationshipCode = 'recole';

/** One search result. */
export interface OccurrenceHit {
  id: number;
  idno: string;
  label: string;
}

/** A reply object as the server sent it. */
export type ItemReply = { [key: string]: JsonValue };
/** One value record of the edit format (value, locale, sub-values…). */
export type ValueRecord = { [key: string]: JsonValue };
/** Attribute code to its value records, in the edit format. */
export type EditAttributes = Record<string, ValueRecord[]>;

/** Where a server's JSON web services live: 1.7 serves them under "service.php", 2.x under "service.php/json". */
export type ServiceRoot = 'service.php' | 'service.php/json';

/** A sign-in's token with the root it was given on; every request of the operation uses that root. */
export interface AuthToken {
  value: string;
  root: ServiceRoot;
}

const legacyRoot: ServiceRoot = 'service.php';
const jsonRoot: ServiceRoot = 'service.php/json';

// The root found by the last successful sign-in, for its server address only:
// later sign-ins there go straight to it; another address forgets it.
let knownRoot: { baseUrl: string; root: ServiceRoot } | undefined;

/** Forgets the root found so far: the next sign-in finds it out again. */
export function forgetServiceRoot(): void {
  knownRoot = undefined;
}

function serviceUrl(settings: ConnectionSettings, root: ServiceRoot, path: string): string {
  return `${trimTrailingSlashes(settings.baseUrl)}/${root}/${path}`;
}

// The token comes from the server's reply: escaped, so that a "+", "&" or "#"
// in it can neither be read as another character nor add query members. A
// usual token (hexadecimal) is unchanged by this.
function tokenParam(token: AuthToken): string {
  return `authToken=${encodeURIComponent(token.value)}`;
}

/** Messages of one operation's failures. */
interface Messages {
  /** Present for the operations that report transport failures as a CaError. */
  transport?: (failure: string) => string;
  status: (status: number) => string;
  /** For a reply whose `ok` is not true; may read the server's reasons from it. */
  invalid: string | ((reply: unknown) => string);
}

// Host failures reach the page as plain Errors carrying the service's text;
// any other error object is shown with its kind.
function transportDetail(error: unknown): string {
  if (error instanceof Error) return error.name === 'Error' ? error.message : `${error.name}: ${error.message}`;
  return String(error);
}

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

/** The body as JSON; a body that is not JSON (an empty one included) raises the reader's SyntaxError. */
function parseBody(body: Uint8Array): unknown {
  return JSON.parse(new TextDecoder('utf-8').decode(body));
}

/** The host's whole text when a proxy between the program and the server asks for credentials. */
export const proxyAuthenticationText = 'Le proxy demande une authentification (407).';

/**
 * One request; a failure of the host is reported as the operation wants it.
 * Only a transport failure (no reply) is marked as such: a request the host
 * refused (its scope, an argument, a stop) is an error to show, not one to send again.
 */
async function send(request: HttpRequest, messages: Messages): Promise<HttpResponse> {
  try {
    return await httpRequest(request);
  } catch (error) {
    const transport = isHostError(error) && error.kind === 'transport';
    // The server was not reached, and the sentence says why better than any wrapping would.
    if (transport && error.message === proxyAuthenticationText) throw markTransportFailure(new CaError(error.message));
    const failure = messages.transport ? new CaError(messages.transport(transportDetail(error))) : error;
    throw transport ? markTransportFailure(failure) : failure;
  }
}

// What a front (a reverse proxy) answers for an application it cannot reach.
const gatewayStatuses: readonly number[] = [502, 503, 504];

/**
 * A 502, 503 or 504 whose body is not the web service's JSON (an object with
 * `ok`): the front's own page, the server out of reach. Told as such and
 * marked as a transport failure, so that writes wait in the outbox.
 */
function gatewayFailure(reply: HttpResponse): CaError | undefined {
  if (!gatewayStatuses.includes(reply.status)) return undefined;
  try {
    if (member(parseBody(reply.body), 'ok') !== undefined) return undefined;
  } catch {
    // Not JSON: the front's page.
  }
  return markTransportFailure(new CaError(`Serveur indisponible (HTTP ${reply.status}) : réessayez plus tard.`, reply.status));
}

/** The reply checks after the transport, in their order: front out of reach, status, JSON, `ok`. */
function checkedJson(reply: HttpResponse, messages: Messages): unknown {
  const unreachable = gatewayFailure(reply);
  if (unreachable) throw unreachable;
  if (!isSuccess(reply.status)) throw new CaError(messages.status(reply.status), reply.status);
  const json = parseBody(reply.body);
  if (!isTrue(member(json, 'ok'))) {
    const message = typeof messages.invalid === 'string' ? messages.invalid : messages.invalid(json);
    throw new CaError(message, undefined, [...new Set(errorMessages(json))]);
  }
  return json;
}

/** One request with the reply checks, in their order: transport, status, JSON, `ok`. */
async function callJson(request: HttpRequest, messages: Messages): Promise<unknown> {
  return checkedJson(await send(request, messages), messages);
}

/** "user:password" as ISO-8859-1 bytes in Base64; a character above U+00FF fails. */
function basicCredentials(username: string, password: string): string {
  const text = `${username}:${password}`;
  for (const character of text) {
    if (character.codePointAt(0)! > 0xff) {
      // The character is not quoted: it may belong to the password.
      throw new RangeError(
        'Le nom d’utilisateur ou le mot de passe contient un caractère non pris en charge : seuls les caractères latins (ISO-8859-1) sont acceptés.',
      );
    }
  }
  return btoa(text);
}

// What a server of the other generation answers on a root it does not serve
// (HTTP 200, `ok` false): a stock 2.x on the 1.7 paths, for instance.
const otherGenerationMessages = ['Action is not defined', 'Invalid controller path'];

function errorMessages(reply: unknown): string[] {
  const errors = member(reply, 'errors');
  if (Array.isArray(errors)) return errors.filter((error) => typeof error === 'string');
  const message = member(errors, 'message');
  return typeof message === 'string' ? [message] : [];
}

/** Whether the reply says the root is not where this server serves its web services. */
function isOtherGeneration(reply: HttpResponse): boolean {
  if (reply.status === 404) return true;
  if (reply.status !== 200) return false;
  let json: unknown;
  try {
    json = parseBody(reply.body);
  } catch {
    return false;
  }
  return !isTrue(member(json, 'ok')) && errorMessages(json).some((message) => otherGenerationMessages.includes(message));
}

/**
 * Signs in and returns the token with the root it was given on. The root known
 * for this address is tried first, else the 1.7 one; a reply saying it is the
 * wrong generation's root leads to the other root, once.
 */
export async function signIn(settings: ConnectionSettings): Promise<AuthToken> {
  // Encoded first, so that an unsupported character fails before any request.
  const credentials = basicCredentials(settings.username, settings.password);
  const baseUrl = trimTrailingSlashes(settings.baseUrl);
  if (knownRoot !== undefined && knownRoot.baseUrl !== baseUrl) knownRoot = undefined;
  const first = knownRoot?.root ?? legacyRoot;
  const roots: ServiceRoot[] = [first, first === legacyRoot ? jsonRoot : legacyRoot];
  const messages: Messages = {
    transport: (failure) => `Connexion impossible à ${settings.baseUrl} (${failure})`,
    status: (status) => (status === 401 ? 'Identifiants refusés (401).' : `Erreur d'authentification (HTTP ${status}).`),
    invalid: 'Réponse d\'authentification invalide.',
  };
  for (const [index, root] of roots.entries()) {
    const reply = await send(
      {
        method: 'GET',
        cancelKey: settings.cancelKey,
        url: serviceUrl(settings, root, 'auth/login'),
        headers: [['authorization', `Basic ${credentials}`]],
      },
      messages,
    );
    if (index < roots.length - 1 && isOtherGeneration(reply)) continue;
    // A refusal of the credentials comes from the web services themselves: their root is found.
    if (reply.status === 401) knownRoot = { baseUrl, root };
    const token = member(checkedJson(reply, messages), 'authToken');
    if (!isTrue(token)) throw new CaError('Réponse d\'authentification invalide.');
    knownRoot = { baseUrl, root };
    return { value: textForm(token), root };
  }
  // Not reached: the last root's reply is always checked above.
  throw new CaError('Réponse d\'authentification invalide.');
}

function hits(reply: unknown): unknown[] {
  const results = member(reply, 'results');
  return isMissing(results) ? [] : memberValues(results);
}

function hitIdno(hit: unknown): string {
  const idno = member(hit, 'idno');
  return isMissing(idno) ? '' : textForm(idno);
}

function hitLabel(hit: unknown): string {
  return textForm(firstPresent(hit, ['display_label', 'idno']));
}

async function findOccurrences(settings: ConnectionSettings, token: AuthToken, typeCode: string, clauses: string): Promise<OccurrenceHit[]> {
  const query = encodeURIComponent(`ca_occurrences.type_id:${typeCode}${clauses}`);
  const reply = await callJson(
    { method: 'GET', cancelKey: settings.cancelKey, url: serviceUrl(settings, token.root, `find/ca_occurrences?q=${query}&${tokenParam(token)}`) },
    {
      status: (status) => `Recherche ${typeCode} en échec (HTTP ${status}).`,
      invalid: `Recherche ${typeCode} : réponse invalide.`,
    },
  );
  return hits(reply).map((hit) => ({
    id: numberFrom(firstPresent(hit, ['occurrence_id', 'id'])),
    idno: hitIdno(hit),
    label: hitLabel(hit),
  }));
}

/** Occurrences of one type ("campagne", "recolement"), in the server's order. */
export function findOccurrencesByType(settings: ConnectionSettings, token: AuthToken, typeCode: string): Promise<OccurrenceHit[]> {
  return findOccurrences(settings, token, typeCode, '');
}

/**
 * Occurrences of one type changed since the start of `day` ("AAAA-MM-JJ", read
 * in the server's clock). A French-speaking Providence reads "après" (the
 * English "after" finds nothing there) and ignores a date it cannot read: the
 * caller checks once that the clause is understood.
 */
export function findOccurrencesChangedSince(settings: ConnectionSettings, token: AuthToken, typeCode: string, day: string): Promise<OccurrenceHit[]> {
  return findOccurrences(settings, token, typeCode, ` AND modified:"après ${day}"`);
}

/** An occurrence in the display format, the reply whole. */
export async function getItem(settings: ConnectionSettings, token: AuthToken, id: number): Promise<ItemReply> {
  const reply = await callJson(
    { method: 'GET', cancelKey: settings.cancelKey, url: serviceUrl(settings, token.root, `item/ca_occurrences/id/${id}?${tokenParam(token)}`) },
    {
      status: (status) => `Lecture de l'occurrence ${id} en échec (HTTP ${status}).`,
      invalid: `Occurrence ${id} : réponse invalide.`,
    },
  );
  return reply as ItemReply;
}

/** An occurrence's attributes in the edit format; an empty map when the reply has none. */
export async function getItemForEdit(settings: ConnectionSettings, token: AuthToken, id: number): Promise<EditAttributes> {
  const reply = await callJson(
    { method: 'GET', cancelKey: settings.cancelKey, url: serviceUrl(settings, token.root, `Item/ca_occurrences?id=${id}&format=edit&${tokenParam(token)}`) },
    {
      status: (status) => `Lecture (edit) de l'occurrence ${id} en échec (HTTP ${status}).`,
      invalid: `Occurrence ${id} (edit) : réponse invalide.`,
    },
  );
  const attributes = member(reply, 'attributes');
  return isMissing(attributes) ? {} : (attributes as EditAttributes);
}

// A server may repeat one reason (once per attribute written): each is told once.
function refusalReasons(reply: unknown): string {
  const errors = member(reply, 'errors');
  return Array.isArray(errors) ? [...new Set(errors.map(textForm))].join(' ; ') : 'réponse invalide';
}

/**
 * Replaces the listed attributes of an occurrence by the given values (a code
 * mapped to an empty list is cleared). An empty map sends nothing.
 */
export async function putItemAttributes(
  settings: ConnectionSettings,
  token: AuthToken,
  id: number,
  attributes: Readonly<Record<string, readonly unknown[]>>,
): Promise<void> {
  const codes = Object.keys(attributes);
  if (codes.length === 0) return;
  // Compact JSON, non-ASCII characters as UTF-8: each listed attribute is replaced by the given values.
  const body = new TextEncoder().encode(JSON.stringify({ remove_attributes: codes, attributes }));
  await callJson(
    {
      method: 'PUT',
      cancelKey: settings.cancelKey,
      url: serviceUrl(settings, token.root, `Item/ca_occurrences?id=${id}&${tokenParam(token)}`),
      headers: [['content-type', 'application/json']],
      body,
    },
    {
      transport: (failure) => `Écriture de l'occurrence ${id} impossible (${failure}).`,
      status: (status) => `Écriture de l'occurrence ${id} en échec (HTTP ${status}).`,
      invalid: (reply) => `Écriture de l'occurrence ${id} refusée : ${refusalReasons(reply)}.`,
    },
  );
}

/** The items of one value list, in the server's order. */
export async function findListItems(settings: ConnectionSettings, token: AuthToken, listId: number): Promise<ListOption[]> {
  // Qualified by its table: Providence 2.0 finds nothing for a bare "list_id:" query.
  const query = encodeURIComponent(`ca_list_items.list_id:${listId}`);
  const reply = await callJson(
    { method: 'GET', cancelKey: settings.cancelKey, url: serviceUrl(settings, token.root, `find/ca_list_items?q=${query}&${tokenParam(token)}`) },
    {
      status: (status) => `Liste ${listId} en échec (HTTP ${status}).`,
      invalid: `Liste ${listId} : réponse invalide.`,
    },
  );
  return hits(reply).map((hit) => ({
    id: numberFrom(firstPresent(hit, ['item_id', 'id'])),
    idno: hitIdno(hit),
    label: hitLabel(hit),
  }));
}

/**
 * A thumbnail as a data address, fetched exactly as the server gave it (no
 * token, no credentials). Nothing when the reply status is not a success.
 */
export async function fetchThumbnailDataUrl(address: string, mediaType: string): Promise<string | undefined> {
  const reply = await httpRequest({ method: 'GET', url: address });
  if (!isSuccess(reply.status)) return undefined;
  return `data:${mediaType};base64,${bytesToBase64(reply.body)}`;
}

const thumbnailRenditions = ['preview170', 'small', 'preview', 'medium', 'original'] as const;
const fullRenditions = ['large', 'original', 'medium', 'preview', 'small'] as const;

function isPrimary(representation: unknown): boolean {
  const flag = member(representation, 'is_primary');
  return !isMissing(flag) && textForm(flag) === '1';
}

function addressOf(value: unknown): string | undefined {
  if (isMissing(value)) return undefined;
  return textForm(value);
}

async function mediaItem(representation: unknown): Promise<MediaItem | undefined> {
  const urls = member(representation, 'urls');
  const renditions = isMissing(urls) ? {} : urls;
  const thumbUrl = addressOf(firstPresent(renditions, thumbnailRenditions));
  const fullUrl = addressOf(firstPresent(renditions, fullRenditions)) ?? thumbUrl;
  if (!thumbUrl && !fullUrl) return undefined;
  const mimetype = member(representation, 'mimetype');
  const mediaType = isMissing(mimetype) || textForm(mimetype) === '' ? 'image/jpeg' : textForm(mimetype);
  const item: MediaItem = { isPrimary: isPrimary(representation) };
  if (thumbUrl !== undefined) item.thumbUrl = thumbUrl;
  if (fullUrl !== undefined) item.fullUrl = fullUrl;
  if (thumbUrl) {
    try {
      const dataUrl = await fetchThumbnailDataUrl(thumbUrl, mediaType);
      if (dataUrl !== undefined) item.thumbDataUrl = dataUrl;
    } catch {
      // A thumbnail that cannot be downloaded is shown from its address instead.
    }
  }
  return item;
}

function objectIdno(reply: unknown): string | undefined {
  // The edit format keeps it among the intrinsic fields.
  const idno = firstPresent(reply, ['idno']) ?? member(member(reply, 'intrinsic_fields'), 'idno');
  if (typeof idno === 'string') return idno;
  const value = member(idno, 'value');
  return isMissing(value) ? undefined : textForm(value);
}

const objectPrefix = 'ca_objects.';

/** An object with its attributes and its images, primary image first, thumbnails embedded. */
export async function getObject(settings: ConnectionSettings, token: AuthToken, id: number): Promise<ObjectSummary> {
  const reply = await callJson(
    { method: 'GET', cancelKey: settings.cancelKey, url: serviceUrl(settings, token.root, `Item/ca_objects?id=${id}&${tokenParam(token)}`) },
    {
      status: (status) => `Lecture de l'objet ${id} en échec (HTTP ${status}).`,
      invalid: `Objet ${id} : réponse invalide.`,
    },
  );

  const attributes: Record<string, JsonValue[]> = {};
  if (isContainer(reply)) {
    for (const name of memberOrder(reply)) {
      if (!name.startsWith(objectPrefix)) continue;
      const values = flattenValues(member(reply, name));
      if (values.length > 0) setOwn(attributes, name.slice(objectPrefix.length), values);
    }
  }

  const representations = member(reply, 'representations');
  // Stable: primary images first, the others keep their order.
  const ordered = memberValues(representations)
    .map((representation, index) => ({ representation, index, primary: isPrimary(representation) }))
    .sort((a, b) => Number(b.primary) - Number(a.primary) || a.index - b.index)
    .map((entry) => entry.representation);
  const media: MediaItem[] = [];
  for (const representation of ordered) {
    // One after the other, in image order.
    const item = await mediaItem(representation);
    if (item) media.push(item);
  }

  const summary: ObjectSummary = { id, label: preferredLabel(reply), attributes, media };
  const idno = objectIdno(reply);
  if (idno !== undefined) summary.idno = idno;
  const first = media[0];
  if (first?.thumbUrl !== undefined) summary.thumbUrl = first.thumbUrl;
  if (first?.thumbDataUrl !== undefined) summary.thumbDataUrl = first.thumbDataUrl;
  return summary;
}
