// Cold start of the real program to its dashboard: with a museum-sized cache
// (its campaign cards) against an empty cache ("Aucune campagne en cache.").
// The settings are stored once beforehand (config.json and the keyring, through
// the program itself), so both starts show the overview, not the welcome card.
// The server address answers nothing: the start needs no server.
//
// Times run from the program's process start (read from /proc) to the first
// paint of the page, which comes after the frame and the dashboard are mounted
// (the page mounts nothing before its stores are read). The moment a script
// first sees the dashboard in the page is shown beside it (an upper bound: the
// script runs only once the WebDriver session is open).
// Sizes: QUORVALE_BENCH_SCALE (default 50x100), QUORVALE_BENCH_OBJECTS (1: the
// records' objects and thumbnails in the cache too; 0: records only),
// QUORVALE_BENCH_RUNS (starts of each kind, default 3).
import { readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { freePort, programPath, startProgram, waitForElement } from '../../tests/e2e/support/program';
import { buildCacheFile, scaleFromEnv } from './buildCache';
import { storeSettings } from './programSettings';
import { processTree, proportionalByName, residentByName } from '../support/processes';

const scale = scaleFromEnv('50x100');
const withObjects = (process.env.QUORVALE_BENCH_OBJECTS ?? '1') !== '0';
const runs = Number(process.env.QUORVALE_BENCH_RUNS ?? 3);
const settleMs = 10_000;

const clockTicks = 100; // USER_HZ, the unit of /proc/<pid>/stat start times on Linux

/** Epoch milliseconds at which the program of this data folder started, from /proc. */
function programStart(dataHome: string): number | undefined {
  const target = path.resolve(programPath);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== target) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (!environ.includes(`XDG_DATA_HOME=${dataHome}`)) continue;
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // Fields after the command name (which may hold spaces): start time is field 22.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const startTicks = Number(fields[19]);
      const uptimeMs = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
      const bootEpoch = Date.now() - uptimeMs;
      return bootEpoch + (startTicks / clockTicks) * 1000;
    } catch {
      // gone, or not ours
    }
  }
  return undefined;
}

/** The process id of the program of this data folder. */
function programPid(dataHome: string): number | undefined {
  const target = path.resolve(programPath);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== target) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) return Number(entry);
    } catch {
      // gone, or not ours
    }
  }
  return undefined;
}

interface Memory {
  /** Resident memory (KiB) by command name. */
  resident: Map<string, number>;
  /** Proportional set size (KiB) by command name: shared libraries counted once over the processes. */
  proportional: Map<string, number>;
}

/** Memory of a process and of every process under it, by command name. */
function memoryTree(root: number): Memory {
  const pids = processTree(root);
  return { resident: residentByName(pids), proportional: proportionalByName(pids) };
}

interface Sample {
  memory?: Memory;
  /** The same after ten seconds of rest: what the processes keep once their collectors have run. */
  settled?: Memory;
  fromProcessToPaint?: number;
  fromProcessToSeen?: number;
  fromRequestToSeen: number;
  /** The page's start-up marks, from the process start. */
  fromProcessToMarks: Map<string, number>;
}

// Waits in the page until the dashboard shows what the run expects.
const waitForDashboard = `
  const [expectCards, done] = arguments;
  const shown = () => expectCards
    ? document.querySelector('.campaign-card') !== null
    : [...document.querySelectorAll('.card.center p')].some((p) => p.textContent.includes('Aucune campagne en cache.'));
  const already = shown();
  const finish = () => {
    const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    done({
      already,
      seenAt: performance.timeOrigin + performance.now(),
      paintAt: paint ? performance.timeOrigin + paint.startTime : null,
      marks: performance.getEntriesByType('mark').filter((e) => e.name.startsWith('quorvale-'))
        .map((e) => [e.name.slice('quorvale-'.length), performance.timeOrigin + e.startTime]),
      cards: document.querySelectorAll('.campaign-card').length,
    });
  };
  const check = () => (shown() ? requestAnimationFrame(() => finish()) : requestAnimationFrame(check));
  if (already) finish(); else check();`;

interface Seen {
  /** The page's start-up marks: name, epoch milliseconds. */
  marks: [string, number][];
  already: boolean;
  seenAt: number;
  paintAt: number | null;
  cards: number;
}

async function once(dataHome: string, expectCards: boolean): Promise<Sample> {
  const requested = Date.now();
  const program = await startProgram({ dataHome });
  try {
    const started = programStart(dataHome);
    const seen = await program.driver.executeAsyncScript<Seen>(waitForDashboard, expectCards);
    if (expectCards && seen.cards === 0) throw new Error('no campaign card on the dashboard');
    // Memory once the whole cache is in: the objects are read after the first paint.
    if (expectCards && withObjects) await waitForElement(program.driver, '.thumb-mosaic img', 120_000);
    const pid = programPid(dataHome);
    const memory = pid === undefined ? undefined : memoryTree(pid);
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    const settled = pid === undefined ? undefined : memoryTree(pid);
    await program.close();
    const sample: Sample = { fromRequestToSeen: seen.seenAt - requested, memory, settled, fromProcessToMarks: new Map() };
    if (started !== undefined) {
      for (const [name, at] of seen.marks) sample.fromProcessToMarks.set(name, at - started);
      sample.fromProcessToSeen = seen.seenAt - started;
      if (seen.paintAt !== null) sample.fromProcessToPaint = seen.paintAt - started;
    }
    return sample;
  } finally {
    await program.dispose();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number | undefined) => (value === undefined ? 'n/a' : `${value.toFixed(0)} ms`);
const medianOf = (samples: Sample[], pick: (s: Sample) => number | undefined) => {
  const values = samples.flatMap((s) => {
    const v = pick(s);
    return v === undefined ? [] : [v];
  });
  return values.length ? median(values) : undefined;
};

let t = Date.now();
const cache = await buildCacheFile(scale, withObjects);
console.log(
  `Cache built by a refresh${withObjects ? ' and the objects' : ''} (page code in Node): ${cache.records} records, ` +
    `${cache.objects} objects, data.json ${(Buffer.byteLength(cache.text) / 1024 / 1024).toFixed(1)} MiB, in ${((Date.now() - t) / 1000).toFixed(0)} s`,
);

const dataHome = await mkdtemp(path.join(tmpdir(), 'quorvale-bench-'));
try {
  const nowhere = `http://127.0.0.1:${await freePort()}/gestion2`;
  await storeSettings(dataHome, { baseUrl: nowhere, username: 'demo', password: 'recolement' });
  const cacheFile = path.join(dataHome, 'fr.altrevia.quorvale', 'data.json');
  const empty: Sample[] = [];
  const full: Sample[] = [];
  t = Date.now();
  // Alternated, so that a change in the machine's load falls on both kinds.
  for (let i = 0; i < runs; i++) {
    rmSync(cacheFile, { force: true });
    empty.push(await once(dataHome, false));
    writeFileSync(cacheFile, cache.text);
    full.push(await once(dataHome, true));
  }
  const emptyPaint = medianOf(empty, (s) => s.fromProcessToPaint);
  const fullPaint = medianOf(full, (s) => s.fromProcessToPaint);
  console.log(`Cold start of ${programPath} to the dashboard, median of ${runs} starts each:`);
  console.log(`  process start -> first paint of the dashboard: empty cache ${ms(emptyPaint)}, ${cache.records}-record cache ${ms(fullPaint)}` +
    (emptyPaint && fullPaint ? `, ratio ${(fullPaint / emptyPaint).toFixed(2)}` : ''));
  const emptySeen = medianOf(empty, (s) => s.fromProcessToSeen);
  const fullSeen = medianOf(full, (s) => s.fromProcessToSeen);
  console.log(`  process start -> dashboard seen by a script (upper bound): empty ${ms(emptySeen)}, full ${ms(fullSeen)}` +
    (emptySeen && fullSeen ? `, ratio ${(fullSeen / emptySeen).toFixed(2)}` : ''));
  console.log(`  session request -> dashboard seen: empty ${ms(medianOf(empty, (s) => s.fromRequestToSeen))}, full ${ms(medianOf(full, (s) => s.fromRequestToSeen))}`);
  const markNames = [...new Set(full.flatMap((s) => [...s.fromProcessToMarks.keys()]))];
  console.log(`  the page's start-up marks (process -> mark, median): ` +
    markNames.map((name) => `${name} ${ms(medianOf(empty, (s) => s.fromProcessToMarks.get(name)))} / ${ms(medianOf(full, (s) => s.fromProcessToMarks.get(name)))}`).join(', ') +
    ' (empty / full)');
  console.log(`  every start (ms, process -> paint): empty ${empty.map((s) => ms(s.fromProcessToPaint)).join(', ')}; full ${full.map((s) => ms(s.fromProcessToPaint)).join(', ')}`);
  const fileMiB = Buffer.byteLength(cache.text) / 1024 / 1024;
  const memoryText = (memory: Map<string, number>) => {
    const total = [...memory.values()].reduce((a, b) => a + b, 0) / 1024;
    const parts = [...memory.entries()].map(([name, kib]) => `${name} ${(kib / 1024).toFixed(0)} MiB`).join(', ');
    return { total, text: `${total.toFixed(0)} MiB (${parts})` };
  };
  for (const [when, pick] of [
    ['dashboard shown' + (withObjects ? ' and objects read' : ''), (sample: Sample) => sample.memory],
    ['ten seconds later', (sample: Sample) => sample.settled],
  ] as const) {
    const last = full[full.length - 1] && pick(full[full.length - 1]!);
    const lastEmpty = empty[empty.length - 1] && pick(empty[empty.length - 1]!);
    if (!last || !lastEmpty) continue;
    for (const [kind, of] of [
      ['resident memory', (m: Memory) => m.resident],
      ['proportional set (shared pages counted once)', (m: Memory) => m.proportional],
    ] as const) {
      const { total, text } = memoryText(of(last));
      const added = total - memoryText(of(lastEmpty)).total;
      console.log(`  ${kind}, ${when}: ${cache.records}-record cache ${text}, ${(total / fileMiB).toFixed(2)} x the file's ${fileMiB.toFixed(1)} MiB (target: 4 x); ` +
        `empty cache ${memoryText(of(lastEmpty)).text}; added by the cache ${added.toFixed(0)} MiB, ${(added / fileMiB).toFixed(2)} x the file`);
    }
  }
  console.log(`  load average: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  await rm(dataHome, { recursive: true, force: true });
}
