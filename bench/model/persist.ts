// Persisting a museum-sized cache: builds a cache of 5,000 check records (with
// their details and their objects' embedded thumbnails) from the sample
// server's scale mode, then measures one persist:
//  - how long the page's thread is blocked turning the state into the bridge's
//    JSON messages (what the page itself pays; the host parses, pretty-prints
//    and writes the file on a worker);
//  - how long until the file is on disk, through the Node stand-in for the
//    host (not the real host: here the stand-in's file work shares the thread);
//  - a burst of persists arriving while one is under way.
// Usage: bench/model/run [--campaigns 50] [--records 100]
import { performance } from 'node:perf_hooks';
import { statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { installNodeHost } from '../../ui/tests/support/nodeHost';
import { setTransport, type Transport } from '../../ui/host/bridge';
import { connectionSettings } from '../../ui/model/settings';
import { getObject, signIn } from '../../ui/client/webService';
import { syncState } from '../../ui/model/cache';
import { persistCache } from '../../ui/model/cacheFile';
import { synchronize } from '../../ui/model/sync';

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const campaigns = option('campaigns', 50);
const records = option('records', 100);

const server = await startSampleServer({ scale: { campaigns, records } });
const host = installNodeHost();
Object.assign(connectionSettings, { baseUrl: server.baseUrl, username: server.username, password: server.password });

// Times the page's side of every bridge call: the one JSON text per message.
// CPU time is shown beside wall time: on a busy machine the wall time of the
// same work grows with the other processes' share of the cores.
let serialiseMs = 0;
let serialiseCpuMs = 0;
let longestMessageMs = 0;
const nodeTransport = setTransport(((service, operation, args) => {
  const t0 = performance.now();
  const cpu0 = process.cpuUsage();
  const text = JSON.stringify({ service, operation, args });
  const cpu = process.cpuUsage(cpu0);
  const spent = performance.now() - t0;
  serialiseMs += spent;
  serialiseCpuMs += (cpu.user + cpu.system) / 1000;
  longestMessageMs = Math.max(longestMessageMs, spent);
  void text;
  return nodeTransport(service, operation, args);
}) satisfies Transport);

let t = performance.now();
await synchronize();
const fiches = syncState.campaigns.flatMap((c) => c.fiches);
console.log(`refresh: ${syncState.campaigns.length} campaigns, ${fiches.length} records in ${((performance.now() - t) / 1000).toFixed(1)} s`);

t = performance.now();
const settings = { ...connectionSettings };
const token = await signIn(settings);
// Set-up only, so four at a time (the program's prefetch reads them one by one).
const queue = fiches.filter((f) => f.objectId !== undefined);
await Promise.all(
  Array.from({ length: 4 }, async () => {
    for (let fiche = queue.shift(); fiche; fiche = queue.shift()) fiche.object = await getObject(settings, token, fiche.objectId!);
  }),
);
console.log(`objects with thumbnails loaded in ${((performance.now() - t) / 1000).toFixed(1)} s`);

async function measuredPersist(): Promise<{ blockMs: number; blockCpuMs: number; diskMs: number }> {
  serialiseMs = 0;
  serialiseCpuMs = 0;
  const start = performance.now();
  const written = persistCache();
  // The page's share: everything up to the messages being handed over, measured
  // as the bridge serialisation plus the synchronous part of the call.
  const syncPart = performance.now() - start;
  await written;
  return { blockMs: syncPart + serialiseMs, blockCpuMs: serialiseCpuMs, diskMs: performance.now() - start };
}

await measuredPersist(); // opens the store
longestMessageMs = 0;
const runs = [];
for (let i = 0; i < 3; i++) runs.push(await measuredPersist());
console.log(`load average while measuring: ${loadavg()[0]!.toFixed(1)} on ${cpus().length} cores`);
const size = statSync(join(host.dataDir, 'data.json')).size;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
console.log(`data.json: ${(size / 1024 / 1024).toFixed(1)} MiB, ${fiches.length} records`);
console.log(`persist, page thread blocked (serialisation for the bridge): median ${median(runs.map((r) => r.blockMs)).toFixed(1)} ms (CPU ${median(runs.map((r) => r.blockCpuMs)).toFixed(1)} ms), longest single message ${longestMessageMs.toFixed(1)} ms`);
console.log(`persist, until the file is on disk (Node stand-in host): median ${median(runs.map((r) => r.diskMs)).toFixed(1)} ms`);

const before = host.saves.get('data.json') ?? 0;
t = performance.now();
const burst = [];
for (let i = 0; i < 20; i++) {
  syncState.syncedAt = `burst ${i}`;
  burst.push(persistCache());
}
await Promise.all(burst);
const saved = (host.saves.get('data.json') ?? 0) - before;
console.log(`burst of 20 persists: ${saved} file writes, ${(performance.now() - t).toFixed(0)} ms, file ends with "${(JSON.parse(host.readStoreFile('data.json')!) as { syncedAt: string }).syncedAt}"`);

host.uninstall();
await server.close();
