// The real peers of the server-backed tests: one sample Providence server for
// the file, and a fresh Node stand-in for the host in each test, the server's
// faults and request log cleared.
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startSampleServer, type SampleServer, type SampleServerOptions } from '../../../tools/sample-providence/server';
import { installNodeHost, type NodeHost } from './nodeHost';

export interface SamplePeers {
  server: SampleServer;
  host: NodeHost;
}

export function useSamplePeers(options: SampleServerOptions = {}): SamplePeers {
  const peers = {} as SamplePeers;
  beforeAll(async () => {
    peers.server = await startSampleServer(options);
  });
  afterAll(async () => {
    peers.host?.uninstall();
    await peers.server.close();
  });
  beforeEach(() => {
    // Left installed until the next test, for background work still finishing.
    peers.host?.uninstall();
    peers.host = installNodeHost();
    peers.server.faults.clear();
    peers.server.requests.length = 0;
  });
  return peers;
}
