import { afterEach, describe, expect, it } from 'vitest';
import http from 'node:http';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import { openStore, storeDelete, storeGet, storeSave, storeSet } from '../../host/store';
import { httpRequest } from '../../host/http';
import { invoke } from '../../host/bridge';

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

  it('refuses operations outside the permission set with the host text', async () => {
    host = installNodeHost();
    await expect(invoke('opener', 'open_path', { path: '/etc' })).rejects.toThrow('Command opener|open_path not allowed by ACL');
  });
});
