import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { CaError } from '../../client/caError';
import type { ConnectionSettings } from '../../client/settings';
import {
  fetchThumbnailDataUrl,
  findListItems,
  findOccurrencesByType,
  getItem,
  getItemForEdit,
  getObject,
  putItemAttributes,
  signIn,
} from '../../client/webService';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import { startScriptedServer, type ScriptedReply, type ScriptedServer } from './scriptedServer';

let server: ScriptedServer;
let host: NodeHost;

beforeAll(async () => {
  server = await startScriptedServer();
});
afterAll(() => server.close());
beforeEach(() => {
  host = installNodeHost();
});
afterEach(() => host.uninstall());

// Nothing listens on port 1 of the loopback: every request fails in the transport.
const unreachable: ConnectionSettings = { baseUrl: 'http://127.0.0.1:1///', username: 'j', password: 'pw' };
const online = (): ConnectionSettings => ({ baseUrl: `${server.origin}/`, username: 'j', password: 'pw' });

type Call = (settings: ConnectionSettings) => Promise<unknown>;
const calls = {
  signIn: (s) => signIn(s),
  findCampagne: (s) => findOccurrencesByType(s, 'T', 'campagne'),
  findRecolement: (s) => findOccurrencesByType(s, 'T', 'recolement'),
  put: (s) => putItemAttributes(s, 'T', 4, { etat: [{ etat: 'bon' }] }),
  getItem: (s) => getItem(s, 'T', 12),
  getItemForEdit: (s) => getItemForEdit(s, 'T', 12),
  findListItems: (s) => findListItems(s, 'T', 125),
  getObject: (s) => getObject(s, 'T', 3),
  thumbnail: (s) => fetchThumbnailDataUrl(`${s.baseUrl.replace(/\/+$/, '')}/media/a.jpg?x=1`, 'image/jpeg'),
} satisfies Record<string, Call>;

async function failureOf(call: Call, settings: ConnectionSettings): Promise<unknown> {
  try {
    await call(settings);
  } catch (error) {
    return error;
  }
  throw new Error('no failure raised');
}

describe('failures reported as CaError', () => {
  const transport = 'transport' as const;
  it.each<[string, keyof typeof calls, ScriptedReply | typeof transport, string, number | undefined]>([
    [
      'sign-in unreachable',
      'signIn',
      transport,
      'Connexion impossible à http://127.0.0.1:1/// (error sending request for url (http://127.0.0.1:1/service.php/auth/login))',
      undefined,
    ],
    ['sign-in 401', 'signIn', { status: 401, body: '', contentType: 'text/html' }, 'Identifiants refusés (401).', 401],
    ['sign-in 403', 'signIn', { status: 403, body: '' }, "Erreur d'authentification (HTTP 403).", 403],
    ['sign-in ok false', 'signIn', { body: { ok: false, authToken: 'x' } }, "Réponse d'authentification invalide.", undefined],
    ['sign-in without token', 'signIn', { body: { ok: true } }, "Réponse d'authentification invalide.", undefined],
    ['sign-in empty token', 'signIn', { body: { ok: true, authToken: '' } }, "Réponse d'authentification invalide.", undefined],
    ['search status', 'findCampagne', { status: 500, body: '' }, 'Recherche campagne en échec (HTTP 500).', 500],
    ['search invalid', 'findRecolement', { body: { ok: 0 } }, 'Recherche recolement : réponse invalide.', undefined],
    [
      'write unreachable',
      'put',
      transport,
      "Écriture de l'occurrence 4 impossible (error sending request for url (http://127.0.0.1:1/service.php/Item/ca_occurrences)).",
      undefined,
    ],
    ['write status', 'put', { status: 401, body: '' }, "Écriture de l'occurrence 4 en échec (HTTP 401).", 401],
    [
      'write refused with reasons',
      'put',
      { body: { ok: false, errors: ['Date pas une date is invalid', 'ID does not exist'] } },
      "Écriture de l'occurrence 4 refusée : Date pas une date is invalid ; ID does not exist.",
      undefined,
    ],
    [
      'write refused without an errors array',
      'put',
      { body: { ok: false, errors: { message: 'Action is not defined' } } },
      "Écriture de l'occurrence 4 refusée : réponse invalide.",
      undefined,
    ],
    ['item status', 'getItem', { status: 404, body: '' }, "Lecture de l'occurrence 12 en échec (HTTP 404).", 404],
    ['item invalid', 'getItem', { body: { ok: false, errors: ['ID does not exist'] } }, 'Occurrence 12 : réponse invalide.', undefined],
    ['edit status', 'getItemForEdit', { status: 502, body: '' }, "Lecture (edit) de l'occurrence 12 en échec (HTTP 502).", 502],
    ['edit invalid', 'getItemForEdit', { body: { ok: null } }, 'Occurrence 12 (edit) : réponse invalide.', undefined],
    ['list status', 'findListItems', { status: 500, body: '' }, 'Liste 125 en échec (HTTP 500).', 500],
    ['list invalid', 'findListItems', { body: { total: 0 } }, 'Liste 125 : réponse invalide.', undefined],
    ['object status', 'getObject', { status: 503, body: '' }, "Lecture de l'objet 3 en échec (HTTP 503).", 503],
    ['object invalid', 'getObject', { body: { ok: '' } }, 'Objet 3 : réponse invalide.', undefined],
  ])('%s', async (_case, call, reply, message, status) => {
    server.script = () => (reply === transport ? { status: 500 } : reply);
    const error = await failureOf(calls[call], reply === transport ? unreachable : online());
    expect(error).toBeInstanceOf(CaError);
    expect(error).toMatchObject({ name: 'CaError', message });
    if (status === undefined) expect(error).not.toHaveProperty('status');
    else expect((error as CaError).status).toBe(status);
  });
});

describe('failures raised as they are', () => {
  it.each(['findCampagne', 'getItem', 'getItemForEdit', 'findListItems', 'getObject', 'thumbnail'] as const)(
    '%s unreachable keeps the transport text',
    async (call) => {
      const error = await failureOf(calls[call], unreachable);
      expect(error).not.toBeInstanceOf(CaError);
      expect((error as Error).message).toMatch(/^error sending request for url \(http:\/\/127\.0\.0\.1:1\/[^?]*\)$/);
    },
  );

  it.each([
    ['an HTML page', { status: 200, body: '<html></html>', contentType: 'text/html' }],
    ['an empty 200 body', { status: 200, body: '' }],
    ['a 204 reply', { status: 204 }],
  ])('a body that is not JSON (%s) raises the JSON reader’s error in every operation', async (_case, reply) => {
    server.script = () => reply;
    for (const call of ['signIn', 'findCampagne', 'put', 'getItem', 'getItemForEdit', 'findListItems', 'getObject'] as const) {
      const error = await failureOf(calls[call], online());
      expect(error, call).toBeInstanceOf(SyntaxError);
      expect(error, call).not.toHaveProperty('status');
    }
  });
});
