import { describe, expect, it } from 'vitest';
import { CaError, isTransportFailure } from '../../client/caError';
import type { ConnectionSettings } from '../../client/records';
import {
  fetchThumbnailDataUrl,
  findListItems,
  findOccurrencesByType,
  getItem,
  getItemForEdit,
  getObject,
  putItemAttributes,
  proxyAuthenticationText,
  signIn,
  type AuthToken,
} from '../../client/webService';
import { setTransport } from '../../host/bridge';
import type { EndpointKind, Fault } from '../../../tools/sample-providence/server';
import { useSamplePeers } from '../support/samplePeers';
import { hostFailure } from '../support/nodeHost';

const peers = useSamplePeers();

// Nothing listens on port 1 of the loopback: every request fails in the transport.
const unreachable: ConnectionSettings = { baseUrl: 'http://127.0.0.1:1///', username: 'j', password: 'pw' };
const online = (): ConnectionSettings => ({ baseUrl: `${peers.server.baseUrl}/`, username: peers.server.username, password: peers.server.password });

type Call = (settings: ConnectionSettings, token: AuthToken) => Promise<unknown>;
const calls = {
  signIn: (s) => signIn(s),
  findCampagne: (s, t) => findOccurrencesByType(s, t, 'campagne'),
  findRecolement: (s, t) => findOccurrencesByType(s, t, 'recolement'),
  put: (s, t) => putItemAttributes(s, t, 4, { recol_commentaire: [{ recol_commentaire: 'vu', locale: 'fr_FR' }] }),
  getItem: (s, t) => getItem(s, t, 12),
  getItemForEdit: (s, t) => getItemForEdit(s, t, 12),
  findListItems: (s, t) => findListItems(s, t, 125),
  getObject: (s, t) => getObject(s, t, 3),
  thumbnail: (s) => fetchThumbnailDataUrl(`${s.baseUrl.replace(/\/+$/, '')}/media/a.jpg?x=1`, 'image/jpeg'),
} satisfies Record<string, Call>;

const kindOf: Record<keyof typeof calls, EndpointKind> = {
  signIn: 'login',
  findCampagne: 'find',
  findRecolement: 'find',
  put: 'put',
  getItem: 'item',
  getItemForEdit: 'itemEdit',
  findListItems: 'lists',
  getObject: 'object',
  thumbnail: 'image',
};

/** Signs in for real (but for the sign-in itself), then switches `fault` on for the call's endpoint, then makes the call. */
async function failureOf(name: keyof typeof calls, settings: ConnectionSettings, fault?: Fault): Promise<unknown> {
  const token = settings === unreachable || name === 'signIn' ? { value: 'T', root: 'service.php' as const } : await signIn(settings);
  if (fault) peers.server.faults.set(kindOf[name], fault);
  try {
    await calls[name](settings, token);
  } catch (error) {
    return error;
  }
  throw new Error('no failure raised');
}

describe('failures reported as CaError', () => {
  const transport = 'transport' as const;
  const wrongPassword = 'wrong password' as const;
  it.each<[string, keyof typeof calls, Fault | typeof transport | typeof wrongPassword, string, number | undefined]>([
    [
      'sign-in unreachable',
      'signIn',
      transport,
      'Connexion impossible à http://127.0.0.1:1/// (error sending request for url (http://127.0.0.1:1/service.php/auth/login))',
      undefined,
    ],
    ['sign-in refused', 'signIn', wrongPassword, 'Identifiants refusés (401).', 401],
    ['sign-in 403', 'signIn', { status: 403 }, "Erreur d'authentification (HTTP 403).", 403],
    ['sign-in ok false', 'signIn', { body: '{"ok":false,"authToken":"x"}' }, "Réponse d'authentification invalide.", undefined],
    ['sign-in without token', 'signIn', { body: '{"ok":true}' }, "Réponse d'authentification invalide.", undefined],
    ['sign-in empty token', 'signIn', { body: '{"ok":true,"authToken":""}' }, "Réponse d'authentification invalide.", undefined],
    ['search status', 'findCampagne', { status: 500 }, 'Recherche campagne en échec (HTTP 500).', 500],
    ['search invalid', 'findRecolement', { body: '{"ok":0}' }, 'Recherche recolement : réponse invalide.', undefined],
    [
      'write unreachable',
      'put',
      transport,
      "Écriture de l'occurrence 4 impossible (error sending request for url (http://127.0.0.1:1/service.php/Item/ca_occurrences)).",
      undefined,
    ],
    ['write status', 'put', { status: 401 }, "Écriture de l'occurrence 4 en échec (HTTP 401).", 401],
    [
      'write refused with reasons',
      'put',
      { refuse: ['Date pas une date is invalid', 'ID does not exist'] },
      "Écriture de l'occurrence 4 refusée : Date pas une date is invalid ; ID does not exist.",
      undefined,
    ],
    [
      'write refused without an errors array',
      'put',
      { body: '{"ok":false,"errors":{"message":"Action is not defined"}}' },
      "Écriture de l'occurrence 4 refusée : réponse invalide.",
      undefined,
    ],
    ['item status', 'getItem', { status: 404 }, "Lecture de l'occurrence 12 en échec (HTTP 404).", 404],
    ['item invalid', 'getItem', { body: '{"ok":false,"errors":["ID does not exist"]}' }, 'Occurrence 12 : réponse invalide.', undefined],
    ['edit status', 'getItemForEdit', { status: 500 }, "Lecture (edit) de l'occurrence 12 en échec (HTTP 500).", 500],
    ['edit invalid', 'getItemForEdit', { body: '{"ok":null}' }, 'Occurrence 12 (edit) : réponse invalide.', undefined],
    ['list status', 'findListItems', { status: 500 }, 'Liste 125 en échec (HTTP 500).', 500],
    ['list invalid', 'findListItems', { body: '{"total":0}' }, 'Liste 125 : réponse invalide.', undefined],
    ['object status', 'getObject', { status: 403 }, "Lecture de l'objet 3 en échec (HTTP 403).", 403],
    ['object invalid', 'getObject', { body: '{"ok":""}' }, 'Objet 3 : réponse invalide.', undefined],
  ])('%s', async (_case, call, reply, message, status) => {
    const settings = reply === transport ? unreachable : online();
    if (reply === wrongPassword) settings.password += '-faux';
    const error = await failureOf(call, settings, typeof reply === 'object' ? reply : undefined);
    expect(error).toBeInstanceOf(CaError);
    expect(error).toMatchObject({ name: 'CaError', message });
    if (status === undefined) expect(error).not.toHaveProperty('status');
    else expect((error as CaError).status).toBe(status);
  });
});

// The host reports a proxy that wants credentials (to a request or to a tunnel) with
// one French sentence: every operation shows it whole, as a failure to reach the server.
describe('a proxy asking for credentials', () => {
  it.each(['signIn', 'put', 'findCampagne', 'getItem', 'getObject'] as const)('%s shows the host’s sentence', async (call) => {
    const previous = setTransport(async (service) => {
      throw service === 'http' ? hostFailure('transport', proxyAuthenticationText) : new Error('unexpected');
    });
    try {
      const error = await failureOf(call, unreachable);
      expect(error).toBeInstanceOf(CaError);
      expect(error).toMatchObject({ message: 'Le proxy demande une authentification (407).' });
      expect(error).not.toHaveProperty('status');
      expect(isTransportFailure(error)).toBe(true);
    } finally {
      setTransport(previous);
    }
  });
});

describe('a front whose application is out of reach', () => {
  it.each<[string, keyof typeof calls, Fault, number]>([
    ['502 page on the sign-in', 'signIn', { proxy: 502 }, 502],
    ['503 page on a search', 'findCampagne', { proxy: 503 }, 503],
    ['504 page on a write', 'put', { proxy: 504 }, 504],
    ['empty 503 on an item read', 'getItem', { status: 503 }, 503],
    ['502 JSON of another shape on a list', 'findListItems', { status: 502, body: '{"error":"bad gateway"}', contentType: 'application/json' }, 502],
  ])('%s: out of reach, as a transport failure', async (_case, call, fault, status) => {
    const error = await failureOf(call, online(), fault);
    expect(error).toMatchObject({ name: 'CaError', message: `Serveur indisponible (HTTP ${status}) : réessayez plus tard.`, status });
    expect(isTransportFailure(error)).toBe(true);
  });

  it.each<[string, keyof typeof calls, Fault, string]>([
    ['the web service’s own 503 JSON', 'getItem', { status: 503, body: '{"ok":false,"errors":["maintenance"]}', contentType: 'application/json' }, "Lecture de l'occurrence 12 en échec (HTTP 503)."],
    ['a 500 page', 'put', { status: 500, body: '<html>Erreur</html>' }, "Écriture de l'occurrence 4 en échec (HTTP 500)."],
    ['a 401 on the sign-in', 'signIn', { status: 401 }, 'Identifiants refusés (401).'],
  ])('%s keeps the operation’s status message and is the server’s answer', async (_case, call, fault, message) => {
    const error = await failureOf(call, online(), fault);
    expect(error).toMatchObject({ name: 'CaError', message });
    expect(isTransportFailure(error)).toBe(false);
  });
});

describe('failures raised as they are', () => {
  it.each(['findCampagne', 'getItem', 'getItemForEdit', 'findListItems', 'getObject', 'thumbnail'] as const)(
    '%s unreachable keeps the transport text',
    async (call) => {
      const error = await failureOf(call, unreachable);
      expect(error).not.toBeInstanceOf(CaError);
      expect((error as Error).message).toMatch(/^error sending request for url \(http:\/\/127\.0\.0\.1:1\/[^?]*\)$/);
    },
  );

  it('a connection reset while reading an object is raised unchanged', async () => {
    const error = await failureOf('getObject', online(), { reset: true });
    expect(error).not.toBeInstanceOf(CaError);
    expect((error as Error).message).toMatch(/ for url \(http:\/\/127\.0\.0\.1:\d+\/gestion2\/service\.php\/Item\/ca_objects\)$/);
  });

  it.each<[string, Fault]>([
    ['an HTML page', { nonJson: true }],
    ['an empty 200 body', { status: 200, body: '' }],
    ['a 204 reply', { noContent: true }],
  ])('a body that is not JSON (%s) raises the JSON reader’s error in every operation', async (_case, fault) => {
    for (const call of ['signIn', 'findCampagne', 'put', 'getItem', 'getItemForEdit', 'findListItems', 'getObject'] as const) {
      peers.server.faults.clear();
      const error = await failureOf(call, online(), fault);
      expect(error, call).toBeInstanceOf(SyntaxError);
      expect(error, call).not.toHaveProperty('status');
    }
  });
});
