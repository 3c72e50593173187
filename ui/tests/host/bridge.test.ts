import { afterEach, describe, expect, it } from 'vitest';
import http from 'node:http';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import { openStore, storeDelete, storeGet, storeSave, storeSet } from '../../host/store';
import { httpRequest, httpRequestStreamed, type HttpResponse } from '../../host/http';
import { bridgeHandlerName, hostErrorFrom, invoke, isHostError, type HostErrorKind } from '../../host/bridge';

let host: NodeHost | undefined;
afterEach(() => host?.uninstall());

describe('page-side host wrappers', () => {
  it('keeps absent keys apart from stored nulls and writes the store format', async () => {
    host = installNodeHost();
    const store = await openStore('config.json');
    await storeSet(store, 'n', null);
    await storeSet(store, 'nested', { b: 1, a: [1.5, 'x/é'] });
    expect(await storeGet(store, 'n')).toBeNull();
    expect(await storeGet(store, 'absent')).toBeUndefined();
    expect(await storeDelete(store, 'absent')).toBe(false);
    await storeSave(store);
    expect(host.readStoreFile('config.json')).toBe('{\n  "n": null,\n  "nested": {\n    "a": [\n      1.5,\n      "x/é"\n    ],\n    "b": 1\n  }\n}');
  });

  it('reads a whole body across chunks and passes the status through', async () => {
    host = installNodeHost();
    const payload = Buffer.alloc(200_000, 7);
    const server = http.createServer((_req, res) => {
      res.writeHead(201, { 'content-type': 'application/octet-stream' });
      res.end(payload);
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const { port } = server.address() as { port: number };
    try {
      const reply = await httpRequest({ method: 'GET', url: `http://127.0.0.1:${port}/x?q=1` });
      expect(reply.status).toBe(201);
      expect(reply.body.length).toBe(payload.length);
    } finally {
      server.close();
    }
  });

  it('gives the same answers in one call as through the streaming operations', async () => {
    host = installNodeHost();
    const server = http.createServer((req, res) => {
      if (req.url === '/moved') res.writeHead(302, { location: '/target?x=1' }).end();
      else if (req.url === '/gone') res.writeHead(404, { 'x-kind': 'absent' }).end('none');
      else res.writeHead(200, { 'content-type': 'text/plain' }).end(`at ${req.url}`);
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
    const ending = (request: Promise<HttpResponse>) =>
      request.then(
        (r) => ({ status: r.status, url: r.url, headers: r.headers.filter(([n]) => n !== 'date'), body: new TextDecoder().decode(r.body) }),
        (e: unknown) => ({ failure: e instanceof Error ? e.message : String(e) }),
      );
    const cases = [
      { url: `${base}/moved`, expected: { status: 200, body: 'at /target?x=1' } },
      { url: `${base}/gone`, expected: { status: 404, body: 'none' } },
      { url: 'data:text/plain,caf%C3%A9', expected: { status: 200, body: 'café' } },
      { url: 'http://127.0.0.1:1/x?token=secret', expected: { failure: 'error sending request for url (http://127.0.0.1:1/x)' } },
      { url: 'ftp://h/x', expected: { failure: 'scheme ftp not supported' } },
    ];
    try {
      for (const c of cases) {
        const oneCall = await ending(httpRequest({ method: 'GET', url: c.url }));
        const streamed = await ending(httpRequestStreamed({ method: 'GET', url: c.url }));
        expect(oneCall, c.url).toEqual(streamed);
        expect(oneCall, c.url).toMatchObject(c.expected);
      }
    } finally {
      server.close();
    }
  });

  it('refuses operations outside the permission set with the host text', async () => {
    host = installNodeHost();
    await expect(invoke('opener', 'open_path', { path: '/etc' })).rejects.toThrow('Command opener|open_path not allowed by ACL');
  });
});

describe('a rejection of the host, read back', () => {
  const envelope = (value: unknown) => new Error(JSON.stringify(value));
  it.each<[string, unknown, { message: string; kind: HostErrorKind }]>([
    ['a kind and its text', envelope({ kind: 'transport', message: 'error sending request for url (http://h/)' }), { message: 'error sending request for url (http://h/)', kind: 'transport' }],
    ['a text that looks like an envelope', envelope({ kind: 'refused', message: '{"kind":"transport"}' }), { message: '{"kind":"transport"}', kind: 'refused' }],
    // A kind this page does not know is no reason to queue or to drop the text.
    ['a kind unknown to the page', envelope({ kind: 'quota', message: 'trop' }), { message: 'trop', kind: 'internal' }],
    ['a plain text', new Error('Hôte perdu'), { message: 'Hôte perdu', kind: 'internal' }],
    ['a text that only starts like JSON', new Error('{pas du JSON'), { message: '{pas du JSON', kind: 'internal' }],
    ['an envelope without a text', envelope({ kind: 'transport' }), { message: '{"kind":"transport"}', kind: 'internal' }],
    ['a reason that is no error', 'raison', { message: 'raison', kind: 'internal' }],
  ])('%s', (_case, reason, expected) => {
    const error = hostErrorFrom(reason);
    expect({ message: error.message, kind: error.kind }).toEqual(expected);
    // Shown as the host's text alone, with no kind of object before it.
    expect(error.name).toBe('Error');
  });

  it('reaches the page from the web view as the text alone, with its kind', async () => {
    const handler = { postMessage: () => Promise.reject(envelope({ kind: 'argument', message: 'Argument manquant : « key ».' })) };
    const previous = window.webkit;
    window.webkit = { messageHandlers: { [bridgeHandlerName]: handler } };
    try {
      const failure = await invoke('store', 'get', {}).catch((error: unknown) => error);
      expect(isHostError(failure) && { message: failure.message, kind: failure.kind }).toEqual({ message: 'Argument manquant : « key ».', kind: 'argument' });
    } finally {
      window.webkit = previous;
    }
  });
});
