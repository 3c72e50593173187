// The prefetch of every record's object run by the real program: a cache of
// records without their objects, the sample server answering at once, the
// program started on its dashboard (which starts the prefetch). The page times
// the prefetch and each of its writes (User Timing entries "quorvale-prefetch"
// and "quorvale-prefetch-write"); the writes overlap the reads, and their
// union is the time spent writing.
// QUORVALE_BENCH_PROGRAM_SCALE (default 50x100).
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement } from '../../tests/e2e/support/program';
import { buildCacheFile, scaleFromEnv } from '../coldstart/buildCache';
import { storeSettings } from '../coldstart/programSettings';

const scale = scaleFromEnv('50x100', 'QUORVALE_BENCH_PROGRAM_SCALE');
const targetShare = 0.1;

interface Timed {
  name: string;
  startTime: number;
  duration: number;
}

/** Total length of the union of the intervals. */
function unionMs(entries: Timed[]): number {
  const sorted = [...entries].sort((a, b) => a.startTime - b.startTime);
  let total = 0;
  let end = -Infinity;
  for (const { startTime, duration } of sorted) {
    const stop = startTime + duration;
    if (startTime >= end) total += duration;
    else if (stop > end) total += stop - end;
    end = Math.max(end, stop);
  }
  return total;
}

const cache = await buildCacheFile(scale, false);
const server = await startSampleServer({ scale });
const dataHome = await mkdtemp(path.join(tmpdir(), 'quorvale-bench-'));
try {
  await storeSettings(dataHome, { baseUrl: server.baseUrl, username: server.username, password: server.password });
  const cacheFile = path.join(dataHome, 'fr.altrevia.quorvale', 'data.json');
  writeFileSync(cacheFile, cache.text);
  const program = await startProgram({ dataHome });
  try {
    await waitForElement(program.driver, '.campaign-card', 120_000);
    await program.driver.manage().setTimeouts({ script: 30 * 60_000 });
    const entries = await program.driver.executeAsyncScript<Timed[]>(`
      const done = arguments[arguments.length - 1];
      const check = () => {
        if (performance.getEntriesByName('quorvale-prefetch').length > 0) {
          done(performance.getEntriesByType('measure')
            .filter((e) => e.name.startsWith('quorvale-prefetch'))
            .map((e) => ({ name: e.name, startTime: e.startTime, duration: e.duration })));
        } else setTimeout(check, 100);
      };
      check();`);
    const whole = entries.find((e) => e.name === 'quorvale-prefetch')!;
    const writes = entries.filter((e) => e.name === 'quorvale-prefetch-write');
    const writingMs = unionMs(writes);
    await program.close(120_000);
    const file = readFileSync(cacheFile, 'utf8');
    const objects = (JSON.parse(file).campaigns as { fiches: { object?: unknown }[] }[])
      .reduce((n, c) => n + c.fiches.filter((f) => f.object !== undefined).length, 0);
    const share = writingMs / whole.duration;
    console.log(`Prefetch of every object in the real program (sample server answering at once):`);
    console.log(`  ${cache.records} records, ${objects} objects in the file afterwards (${(statSync(cacheFile).size / 1024 / 1024).toFixed(1)} MiB)`);
    console.log(`  prefetch ${(whole.duration / 1000).toFixed(2)} s; ${writes.length} writes, writing ${(writingMs / 1000).toFixed(2)} s (their union) -> ${(share * 100).toFixed(1)} % of the prefetch`);
    console.log(`  target: writing <= ${targetShare * 100} % of the prefetch -> ${share <= targetShare ? 'met' : 'NOT met'}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  } finally {
    await program.dispose();
  }
} finally {
  await rm(dataHome, { recursive: true, force: true });
  await server.close();
}
