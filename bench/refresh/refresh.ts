// Full refresh of the cache against the sample server with latency added to
// every request, set against the floor that latency alone imposes: the number
// of requests made times the latency. Then the refresh of what changed, after
// ten records were changed on the server, set against the full one. Runs the
// page's own refresh code in Node, with the Node stand-in for the host (real
// sockets, real files), not inside the program.
// Sizes: QUORVALE_BENCH_SCALE (campaigns x records, default 20x100) and
// QUORVALE_BENCH_LATENCY_MS (default 20).
import { performance } from 'node:perf_hooks';
import { statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { installNodeHost } from '../../ui/tests/support/nodeHost';
import { connectionSettings } from '../../ui/model/settings';
import { syncState } from '../../ui/model/cache';
import { synchronize } from '../../ui/model/sync';
import { persistCache } from '../../ui/model/cacheFile';
import { scaleFromEnv } from '../coldstart/buildCache';
import { changeRecordsOnServer } from './changes';

const scale = scaleFromEnv('20x100');
// The refresh of what changed should take at most this share of the full one.
const incrementalTarget = 0.05;
const changedRecords = 10;
const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 20);

const server = await startSampleServer({ scale, latencyMs });
const host = installNodeHost();
Object.assign(connectionSettings, { baseUrl: server.baseUrl, username: server.username, password: server.password });

console.log(`Full refresh, page code in Node with the Node stand-in for the host (not the program itself)`);
console.log(`  sample server: ${scale.campaigns} campaigns x ${scale.records} records, ${latencyMs} ms added to every request`);
const cpu0 = process.cpuUsage();
const t0 = performance.now();
await synchronize();
const elapsed = performance.now() - t0;
const cpu = process.cpuUsage(cpu0);

const records = syncState.campaigns.reduce((n, c) => n + c.fiches.length, 0);
const detailed = syncState.campaigns.reduce((n, c) => n + c.fiches.filter((f) => f.detailLoaded).length, 0);
const requests = server.requests.length;
const byKind = new Map<string, number>();
for (const r of server.requests) byKind.set(r.kind ?? 'other', (byKind.get(r.kind ?? 'other') ?? 0) + 1);
const floor = requests * latencyMs;
// The value lists are fetched side by side, and the lanes sign in side by side:
// their latencies overlap, so the floor of a run that waits for one answer at a
// time counts each kind once.
const lists = byKind.get('lists') ?? 0;
const logins = byKind.get('login') ?? 0;
const overlapping = lists + logins;
const serialFloor = (requests - overlapping + Math.min(lists, 1) + Math.min(logins, 1)) * latencyMs;
const size = statSync(join(host.dataDir, 'data.json')).size;

console.log(`  cached: ${syncState.campaigns.length} campaigns, ${records} records (${detailed} with detail), data.json ${(size / 1024 / 1024).toFixed(1)} MiB`);
console.log(`  requests: ${requests} (${[...byKind].map(([k, n]) => `${k} ${n}`).join(', ')})`);
console.log(`  elapsed: ${(elapsed / 1000).toFixed(2)} s (page process CPU ${((cpu.user + cpu.system) / 1e6).toFixed(2)} s, server in the same process)`);
console.log(`  floor (requests x ${latencyMs} ms): ${(floor / 1000).toFixed(2)} s -> ratio elapsed/floor ${(elapsed / floor).toFixed(2)}`);
console.log(`  floor counting the parallel list reads once: ${(serialFloor / 1000).toFixed(2)} s -> ratio ${(elapsed / serialFloor).toFixed(2)}`);
console.log(`  per request beyond the latency: ${((elapsed - serialFloor) / (requests - overlapping + 2)).toFixed(1)} ms`);
console.log(`  load average: ${loadavg()[0]!.toFixed(1)} on ${cpus().length} cores`);

changeRecordsOnServer(server, changedRecords);
const before = server.requests.length;
const cpu1 = process.cpuUsage();
const t1 = performance.now();
await synchronize();
const incremental = performance.now() - t1;
const incrementalCpu = process.cpuUsage(cpu1);
const asked = server.requests.slice(before);
const reread = asked.filter((r) => r.kind === 'item').length;
const ratio = incremental / elapsed;
// What a whole write of the cache file costs: the full refresh ends with one.
const cpu2 = process.cpuUsage();
const t2 = performance.now();
await persistCache();
const write = performance.now() - t2;
const writeCpu = process.cpuUsage(cpu2);
const seconds = (usage: NodeJS.CpuUsage): string => ((usage.user + usage.system) / 1e6).toFixed(2);
// Under load the wall times stretch with the share of a core the process gets: the processor times compare better.
const cpuRatio = (incrementalCpu.user + incrementalCpu.system) / (cpu.user + cpu.system);
console.log(`Refresh of what changed, after ${changedRecords} records changed on the server (${syncState.lastRefresh?.kind ?? '?'}):`);
console.log(`  requests: ${asked.length} (${reread} item reads: campaigns and changed records), elapsed ${(incremental / 1000).toFixed(2)} s (page process CPU ${seconds(incrementalCpu)} s)`);
console.log(`  a write of the whole cache file, measured alone afterwards: ${(write / 1000).toFixed(2)} s (CPU ${seconds(writeCpu)} s); the refresh of what changed sends only the records it read, the stand-in then writing the file whole`);
console.log(`  ratio to the full refresh: ${ratio.toFixed(3)} (of the processor times: ${cpuRatio.toFixed(3)}); target <= ${incrementalTarget} -> ${ratio <= incrementalTarget ? 'met' : 'NOT met'}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

host.uninstall();
await server.close();
