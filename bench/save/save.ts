// What reading the record before a save costs: the form's save (sign-in, the
// record read to compare with what the form was built from, the write, the
// read-back, the cache written) against the verified write alone (the outbox
// replay's, without the read), one field each time, alternated, with latency
// added to every request. The target: the save's added time within one round
// trip. Page code in Node with the Node stand-in for the host.
// QUORVALE_BENCH_LATENCY_MS (default 20), QUORVALE_BENCH_RUNS (default 15).
import { performance } from 'node:perf_hooks';
import { cpus, loadavg } from 'node:os';
import { startSampleServer } from '../../tools/sample-providence/server';
import { installNodeHost } from '../../ui/tests/support/nodeHost';
import { connectionSettings } from '../../ui/model/settings';
import { findFiche, syncState } from '../../ui/model/cache';
import { synchronize } from '../../ui/model/sync';
import { ensureFicheReady } from '../../ui/model/loading';
import { buildFormModel, formBaseOf } from '../../ui/model/formModel';
import { saveFicheFields, writeFicheFields } from '../../ui/model/formWrites';

const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 20);
const runs = Number(process.env.QUORVALE_BENCH_RUNS ?? 15);

// A small cache: the cache write, the same in both, stays a small part of each figure.
const server = await startSampleServer({ scale: { campaigns: 1, records: 50 } });
const host = installNodeHost();
Object.assign(connectionSettings, { baseUrl: server.baseUrl, username: server.username, password: server.password });
await synchronize();
const id = syncState.campaigns[0]!.fiches[0]!.id;
await ensureFicheReady(id);
server.faults.latency(latencyMs);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function timed(run: () => Promise<unknown>): Promise<{ ms: number; requests: number }> {
  const before = server.requests.length;
  const t0 = performance.now();
  await run();
  return { ms: performance.now() - t0, requests: server.requests.length - before };
}

const saves: number[] = [];
const writes: number[] = [];
let saveRequests = 0;
let writeRequests = 0;
for (let i = 0; i < runs; i++) {
  const model = buildFormModel(findFiche(id)!);
  model.source_type!.source_type = `Sauvegarde ${i}`;
  const save = await timed(() => saveFicheFields(id, model, ['source_type'], formBaseOf(findFiche(id)!.editAttributes)));
  saves.push(save.ms);
  saveRequests = save.requests;
  model.source_type!.source_type = `Écriture ${i}`;
  const write = await timed(() => writeFicheFields(id, model, ['source_type']));
  writes.push(write.ms);
  writeRequests = write.requests;
}

const added = median(saves) - median(writes);
console.log(`One field saved, page code in Node with the Node stand-in for the host, ${latencyMs} ms added to every request, ${runs} runs each`);
console.log(`  the form's save (record read first): median ${median(saves).toFixed(1)} ms, ${saveRequests} requests`);
console.log(`  the verified write alone:            median ${median(writes).toFixed(1)} ms, ${writeRequests} requests`);
console.log(`  added by the read: ${added.toFixed(1)} ms = ${(added / latencyMs).toFixed(2)} round trip(s) of ${latencyMs} ms (target <= 1 round trip plus the read's own handling)`);
console.log(`  load average: ${loadavg()[0]!.toFixed(1)} on ${cpus().length} cores`);

host.uninstall();
await server.close();
