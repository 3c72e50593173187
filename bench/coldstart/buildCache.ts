// Builds the text of a museum-sized "data.json" the way a user gets one: a full
// refresh against the sample server's scale mode, then every record's object
// (with its embedded thumbnail), run by the page's own code in Node with the
// Node stand-in for the host, which writes the file in the host's format.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { installNodeHost } from '../../ui/tests/support/nodeHost';
import { connectionSettings } from '../../ui/model/settings';
import { getObject, signIn } from '../../ui/client/webService';
import { syncState } from '../../ui/model/cache';
import { forgetCacheStore, persistCache } from '../../ui/model/cacheFile';
import { synchronize } from '../../ui/model/sync';

export interface Scale {
  campaigns: number;
  records: number;
}

export function scaleFromEnv(fallback: string, variable = 'QUORVALE_BENCH_SCALE'): Scale {
  const text = process.env[variable] ?? fallback;
  const m = /^(\d+)x(\d+)$/.exec(text);
  if (!m) throw new Error(`${variable}: CAMPAIGNSxRECORDS expected, got "${text}"`);
  return { campaigns: Number(m[1]), records: Number(m[2]) };
}

export interface BuiltCache {
  text: string;
  records: number;
  objects: number;
}

export async function buildCacheFile(scale: Scale, withObjects: boolean): Promise<BuiltCache> {
  const server = await startSampleServer({ scale });
  const dataDir = mkdtempSync(join(tmpdir(), 'quorvale-bench-cache-'));
  const host = installNodeHost({ dataDir });
  forgetCacheStore();
  const saved = { ...connectionSettings };
  Object.assign(connectionSettings, { baseUrl: server.baseUrl, username: server.username, password: server.password });
  try {
    await synchronize();
    const fiches = syncState.campaigns.flatMap((c) => c.fiches);
    let objects = 0;
    if (withObjects) {
      const settings = { ...connectionSettings };
      const token = await signIn(settings);
      // Set-up only, so four at a time (the program reads them one by one).
      const queue = fiches.filter((f) => f.objectId !== undefined);
      await Promise.all(
        Array.from({ length: 4 }, async () => {
          for (let fiche = queue.shift(); fiche; fiche = queue.shift()) {
            fiche.object = await getObject(settings, token, fiche.objectId!);
            objects++;
          }
        }),
      );
      await persistCache();
    }
    const text = host.readStoreFile('data.json');
    if (text === undefined) throw new Error('the refresh wrote no data.json');
    return { text, records: fiches.length, objects };
  } finally {
    Object.assign(connectionSettings, saved);
    syncState.campaigns = [];
    forgetCacheStore();
    host.uninstall();
    await server.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}
