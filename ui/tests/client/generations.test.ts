// Finding out at sign-in whether the server serves its web services as 1.7
// ("service.php") or as 2.x ("service.php/json"), and keeping that for the run.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ConnectionSettings } from '../../client/records';
import { findListItems, forgetServiceRoot, signIn, type ServiceRoot } from '../../client/webService';
import { startSampleServer, type SampleServer } from '../../../tools/sample-providence/server';
import { useScriptedPeers, type ScriptedReply } from './scriptedServer';

const peers = useScriptedPeers();

const legacyLogin = '/gestion2/service.php/auth/login';
const jsonLogin = '/gestion2/service.php/json/auth/login';
const granted: ScriptedReply = { body: { ok: true, authToken: 'abc' } };
const notDefined: ScriptedReply = { body: { ok: false, errors: { message: 'Action is not defined', extensions: { category: null }, locations: null } } };
const emptyRefusal: ScriptedReply = { status: 401, body: '', contentType: 'text/html;charset=UTF-8' };
const notFound: ScriptedReply = { status: 404, body: '<html><body>Not Found</body></html>', contentType: 'text/html' };

describe('sign-in finds the generation', () => {
  it.each<[string, ScriptedReply, ScriptedReply | undefined, ServiceRoot | { message: string } | typeof SyntaxError]>([
    ['1.7 answers', granted, undefined, 'service.php'],
    ['2.x after the 1.7 paths are refused (errors as an object)', notDefined, granted, 'service.php/json'],
    ['2.x after the 1.7 paths are refused (errors as a list)', { body: { ok: false, errors: ['Invalid controller path'] } }, granted, 'service.php/json'],
    ['2.x after a 404 on the 1.7 paths', notFound, granted, 'service.php/json'],
    ['wrong password on 1.7', emptyRefusal, undefined, { message: 'Identifiants refusés (401).' }],
    ['wrong password on 2.x', notDefined, emptyRefusal, { message: 'Identifiants refusés (401).' }],
    ['another refusal on 1.7 is not a generation', { body: { ok: false, errors: ['Compte désactivé'] } }, undefined, { message: "Réponse d'authentification invalide." }],
    ['neither: an HTML page', { body: '<html><body>Bienvenue</body></html>', contentType: 'text/html' }, undefined, SyntaxError],
    ['neither: 404 on both roots', notFound, notFound, { message: "Erreur d'authentification (HTTP 404)." }],
    ['neither: refused on both roots', notDefined, notDefined, { message: "Réponse d'authentification invalide." }],
    ['neither: JSON of another shape after a 404', notFound, { body: { status: 'up' } }, { message: "Réponse d'authentification invalide." }],
  ])('%s', async (_case, legacyReply, jsonReply, expected) => {
    peers.server.script = (request) => (request.path === legacyLogin ? legacyReply : request.path === jsonLogin && jsonReply ? jsonReply : { status: 500 });
    const settings: ConnectionSettings = { baseUrl: `${peers.server.origin}/gestion2/`, username: 'j', password: 'pw' };
    const outcome = signIn(settings);
    if (typeof expected === 'string') await expect(outcome).resolves.toEqual({ value: 'abc', root: expected });
    else if (expected === SyntaxError) await expect(outcome).rejects.toBeInstanceOf(SyntaxError);
    else await expect(outcome).rejects.toMatchObject({ name: 'CaError', ...expected });
    // Each root asked once at most, the 1.7 one first: never a loop between them.
    expect(peers.server.received.map((r) => r.path)).toEqual(jsonReply ? [legacyLogin, jsonLogin] : [legacyLogin]);
  });
});

describe('the root found is remembered for the run', () => {
  let stock: SampleServer;
  let legacy: SampleServer;
  beforeAll(async () => {
    [stock, legacy] = await Promise.all([startSampleServer({ api: '2.0' }), startSampleServer()]);
  });
  afterAll(() => Promise.all([stock.close(), legacy.close()]));

  const settingsOf = (server: SampleServer): ConnectionSettings => ({ baseUrl: server.baseUrl, username: server.username, password: server.password });
  const logins = (server: SampleServer) => server.requests.filter((r) => r.address.endsWith('/auth/login')).map((r) => r.address.replace(/^\/gestion2/, ''));

  it('signs in straight on it at the same address, asks again after an address change', async () => {
    stock.requests.length = 0;
    const first = await signIn(settingsOf(stock));
    // Every request of the operation uses the root of its sign-in; the qualified list query answers on 2.x.
    await expect(findListItems(settingsOf(stock), first, 125)).resolves.toHaveLength(2);
    await signIn({ ...settingsOf(stock), baseUrl: `${stock.baseUrl}//` });
    expect(logins(stock)).toEqual(['/service.php/auth/login', '/service.php/json/auth/login', '/service.php/json/auth/login']);
    expect(stock.requests.filter((r) => r.kind === 'lists').map((r) => r.address)).toEqual(['/gestion2/service.php/json/find/ca_list_items?q=ca_list_items.list_id%3A125&authToken=T']);

    await expect(signIn(settingsOf(legacy))).resolves.toMatchObject({ root: 'service.php' });
    stock.requests.length = 0;
    await expect(signIn(settingsOf(stock))).resolves.toMatchObject({ root: 'service.php/json' });
    expect(logins(stock)).toEqual(['/service.php/auth/login', '/service.php/json/auth/login']);
  });

  it('finds the other root when the server at the same address changed generation, once', async () => {
    await signIn(settingsOf(legacy));
    legacy.faults.api('2.0');
    try {
      legacy.requests.length = 0;
      await expect(signIn(settingsOf(legacy))).resolves.toMatchObject({ root: 'service.php/json' });
      legacy.faults.api('1.7');
      await expect(signIn(settingsOf(legacy))).resolves.toMatchObject({ root: 'service.php' });
      expect(logins(legacy)).toEqual(['/service.php/auth/login', '/service.php/json/auth/login', '/service.php/json/auth/login', '/service.php/auth/login']);
    } finally {
      legacy.faults.clear();
    }
  });

  it('a wrong password keeps its 401, and its root is known all the same', async () => {
    forgetServiceRoot();
    stock.requests.length = 0;
    await expect(signIn({ ...settingsOf(stock), password: 'faux' })).rejects.toMatchObject({ message: 'Identifiants refusés (401).', status: 401 });
    await signIn(settingsOf(stock));
    expect(logins(stock)).toEqual(['/service.php/auth/login', '/service.php/json/auth/login', '/service.php/json/auth/login']);
  });

  it('a server that is neither leaves nothing known', async () => {
    peers.server.script = (request) => (request.path.endsWith('/auth/login') ? notDefined : { status: 404 });
    const neither: ConnectionSettings = { baseUrl: `${peers.server.origin}/gestion2`, username: 'j', password: 'pw' };
    for (let attempt = 0; attempt < 2; attempt++) await expect(signIn(neither)).rejects.toMatchObject({ message: "Réponse d'authentification invalide." });
    expect(peers.server.received.map((r) => r.path)).toEqual([legacyLogin, jsonLogin, legacyLogin, jsonLogin]);
  });
});
