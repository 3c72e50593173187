// Background load of every record's object (prefetchObjects) into a cache of
// museum size, and the share of that time spent writing the cache file.
// Runs the page's own code in Node with the Node stand-in for the host (real
// sockets, real files; the stand-in's file work runs on the same thread, where
// the program's host does it on a worker).
// Every bridge call is turned into the one JSON text the program's bridge
// sends, and timed: that is the page thread's share of a persist. A write is
// timed from its first store message to the answer of its save.
// The prefetch writes the whole cache every fifth object, so its writing cost
// grows with the square of the number of objects: with this stand-in 5,000
// objects take far more than a few minutes. The default run loads 500 and
// projects its measured write throughput onto QUORVALE_BENCH_PROJECT_TO objects.
// Sizes: QUORVALE_BENCH_SCALE (campaigns x records, default 5x100),
// QUORVALE_BENCH_LATENCY_MS (added to every request of the prefetch, default 0),
// QUORVALE_BENCH_PROJECT_TO (default 5000; 0 for no projection).
import { performance } from 'node:perf_hooks';
import { statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { installNodeHost } from '../../ui/tests/support/nodeHost';
import { setTransport, type Transport } from '../../ui/host/bridge';
import { connectionSettings } from '../../ui/model/settings';
import { syncState } from '../../ui/model/cache';
import { prefetchObjects } from '../../ui/model/loading';
import { synchronize } from '../../ui/model/sync';
import { scaleFromEnv } from '../coldstart/buildCache';

const scale = scaleFromEnv('5x100');
const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 0);
const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;

const server = await startSampleServer({ scale });
const host = installNodeHost();
Object.assign(connectionSettings, { baseUrl: server.baseUrl, username: server.username, password: server.password });

let cacheRid: number | undefined;
let measuring = false;
let serialiseMs = 0;
let longestMessageMs = 0;
let writes = 0;
let writeStart: number | undefined;
let writingMs = 0;
let longestWriteMs = 0;
let bytesWritten = 0;
const cacheFile = () => join(host.dataDir, 'data.json');

const nodeTransport: Transport = setTransport(async (service, operation, args) => {
  // What the program's bridge does on the page thread: one JSON text per call.
  const t0 = performance.now();
  const text = JSON.stringify({ service, operation, args });
  const spent = performance.now() - t0;
  void text;
  const isCacheStore = service === 'store' && args.rid !== undefined && args.rid === cacheRid;
  if (measuring && isCacheStore) {
    serialiseMs += spent;
    longestMessageMs = Math.max(longestMessageMs, spent);
    writeStart ??= t0;
  }
  const answer = await nodeTransport(service, operation, args);
  if (service === 'store' && operation === 'load' && args.path === 'data.json') cacheRid = answer as number;
  if (measuring && isCacheStore && operation === 'save' && writeStart !== undefined) {
    const took = performance.now() - writeStart;
    writingMs += took;
    longestWriteMs = Math.max(longestWriteMs, took);
    writes++;
    bytesWritten += statSync(cacheFile()).size;
    writeStart = undefined;
  }
  return answer;
});

console.log('Prefetch of every object, page code in Node with the Node stand-in for the host (not the program itself)');
let t = performance.now();
await synchronize();
const fiches = syncState.campaigns.flatMap((c) => c.fiches);
console.log(`  set-up: refresh of ${syncState.campaigns.length} campaigns, ${fiches.length} records in ${seconds(performance.now() - t)}`);

const sizeBefore = statSync(cacheFile()).size;
server.faults.latency(latencyMs);
const requestsBefore = server.requests.length;
measuring = true;
const cpu0 = process.cpuUsage();
t = performance.now();
await prefetchObjects();
const total = performance.now() - t;
const cpu = process.cpuUsage(cpu0);
measuring = false;

const loaded = fiches.filter((f) => f.object !== undefined).length;
const requests = server.requests.slice(requestsBefore);
const images = requests.filter((r) => r.kind === 'image').length;
const size = statSync(cacheFile()).size;
console.log(`  objects loaded: ${loaded} of ${fiches.length} records, ${requests.length} requests (${images} pictures), ${latencyMs} ms added per request`);
console.log(`  data.json at the end: ${(size / 1024 / 1024).toFixed(1)} MiB`);
console.log(`  prefetch total: ${seconds(total)} (process CPU ${seconds((cpu.user + cpu.system) / 1000)}, server in the same process)`);
console.log(`  cache writes: ${writes}, until each save answered: ${seconds(writingMs)} = ${((100 * writingMs) / total).toFixed(1)} % of the total (longest ${longestWriteMs.toFixed(0)} ms)`);
console.log(`  of which page thread blocked serialising for the bridge: ${seconds(serialiseMs)} = ${((100 * serialiseMs) / total).toFixed(1)} % (longest message ${longestMessageMs.toFixed(0)} ms)`);

const projectTo = Number(process.env.QUORVALE_BENCH_PROJECT_TO ?? 5000);
if (projectTo > loaded && loaded > 0 && writingMs > 0) {
  // Same records and objects, more of them: the file before the prefetch and
  // each object's share grow linearly; a write every fifth object and one at the end.
  const factor = projectTo / loaded;
  const base = sizeBefore * factor;
  const perObject = (size - sizeBefore) / loaded;
  let bytes = base + projectTo * perObject;
  for (let done = 5; done <= projectTo; done += 5) bytes += base + done * perObject;
  const writeMs = bytes / (bytesWritten / writingMs);
  const otherMs = (total - writingMs) * factor;
  console.log(`  projected to ${projectTo} objects (not measured): data.json ${((base + projectTo * perObject) / 1024 / 1024).toFixed(0)} MiB, ${Math.floor(projectTo / 5) + 1} writes of ${(bytes / 1024 ** 3).toFixed(1)} GiB in all`);
  console.log(`    at the measured ${(bytesWritten / 1024 / 1024 / (writingMs / 1000)).toFixed(1)} MiB/s: writing ${seconds(writeMs)}, the rest ${seconds(otherMs)}, share of writing ${((100 * writeMs) / (writeMs + otherMs)).toFixed(1)} %`);
}
console.log(`  load average: ${loadavg()[0]!.toFixed(1)} on ${cpus().length} cores`);

host.uninstall();
await server.close();
