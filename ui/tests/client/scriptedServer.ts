// A loopback HTTP server whose replies each test scripts, recording what it
// received (headers and body included) — for reply shapes no real server gives
// on demand.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { forgetServiceRoot } from '../../client/webService';
import { installNodeHost, type NodeHost } from '../support/nodeHost';

export interface Received {
  method: string;
  /** Path and query as sent. */
  path: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
}

export interface ScriptedReply {
  status?: number;
  /** An object is sent as JSON; a text or bytes as they are. */
  body?: unknown;
  contentType?: string;
}

export type Script = (request: Received) => ScriptedReply;

export interface ScriptedServer {
  /** "http://127.0.0.1:PORT" */
  origin: string;
  received: Received[];
  script: Script;
  close(): Promise<void>;
}

export async function startScriptedServer(script: Script = () => ({ status: 404 })): Promise<ScriptedServer> {
  const received: Received[] = [];
  const state = { script };
  const server = http.createServer((request, response) => {
    const parts: Buffer[] = [];
    request.on('data', (part: Buffer) => parts.push(part));
    request.on('end', () => {
      const entry: Received = {
        method: request.method ?? '',
        path: request.url ?? '',
        headers: request.headers,
        body: Buffer.concat(parts),
      };
      received.push(entry);
      const reply = state.script(entry);
      const body =
        reply.body === undefined
          ? Buffer.alloc(0)
          : typeof reply.body === 'string' || reply.body instanceof Uint8Array
            ? Buffer.from(reply.body as string | Uint8Array)
            : Buffer.from(JSON.stringify(reply.body));
      response.writeHead(reply.status ?? 200, { 'content-type': reply.contentType ?? 'application/json' });
      response.end(body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    received,
    get script() {
      return state.script;
    },
    set script(next: Script) {
      state.script = next;
    },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export interface ScriptedPeers {
  server: ScriptedServer;
  host: NodeHost;
}

/**
 * A scripted server for the enclosing block and, before each test, a fresh
 * stand-in host, the server's log emptied and the service root forgotten.
 */
export function useScriptedPeers(): ScriptedPeers {
  const peers = {} as ScriptedPeers;
  beforeAll(async () => {
    peers.server = await startScriptedServer();
  });
  afterAll(() => peers.server.close());
  beforeEach(() => {
    peers.host = installNodeHost();
    peers.server.received.length = 0;
    forgetServiceRoot();
  });
  afterEach(() => peers.host.uninstall());
  return peers;
}
