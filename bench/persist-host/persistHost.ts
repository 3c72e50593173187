// One persist of a museum-sized cache through the real program's host: inside
// the program's page, the three store values are sent as the page's bridge
// sends them (one JSON text per call, posted to the script-message handler),
// then the store is saved. Timed in the page with performance.now():
//  - blocked: the page thread's synchronous share (stringify and post);
//  - to disk: until the save answers (the host has parsed, pretty-printed and
//    written the file);
//  - the longest the page's timers waited meanwhile (what the user would feel).
// Then the same persist as the page now makes it, with the page's own code
// (ui/model/cacheText.ts, bundled into the program's page): the records turned
// into text one by one, yielding to the page every 20 ms, the text sent in parts
// of 256 Ki characters through store|set_text, then the two small values and the save.
// Then the read the page makes at start-up: a store get of the records, timed
// from the call to the value in the page's hands.
// The cache is built by a refresh against the sample server's scale mode (page
// code in Node). QUORVALE_BENCH_SCALE (default 50x100), QUORVALE_BENCH_OBJECTS
// (default 1), QUORVALE_BENCH_RUNS (default 5).
import { readFileSync, statSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { startProgram, waitForPage } from '../../tests/e2e/support/program';
import { buildCacheFile, scaleFromEnv } from '../coldstart/buildCache';

const scale = scaleFromEnv('50x100');
const withObjects = (process.env.QUORVALE_BENCH_OBJECTS ?? '1') !== '0';
const runs = Number(process.env.QUORVALE_BENCH_RUNS ?? 5);

const cache = await buildCacheFile(scale, withObjects);
console.log(
  `Cache built by a refresh${withObjects ? ' and the objects' : ''} (page code in Node): ${cache.records} records, ` +
    `${cache.objects} objects, data.json ${(Buffer.byteLength(cache.text) / 1024 / 1024).toFixed(1)} MiB`,
);

interface Measure {
  ok: boolean;
  error?: string;
  messageBytes: number;
  stringifyMs: number;
  blockedMs: number;
  setsMs: number;
  toDiskMs: number;
  longestTimerGapMs: number;
}

interface ReadMeasure {
  ok: boolean;
  error?: string;
  getMs: number;
  records: number;
}

const readOnce = `
  const done = arguments[arguments.length - 1];
  const handler = window.webkit.messageHandlers.quorvale;
  const post = (operation, args) => handler.postMessage(JSON.stringify({ service: 'store', operation, args })).then(JSON.parse);
  (async () => {
    const rid = await post('load', { path: 'data.json' });
    const t0 = performance.now();
    const [campaigns] = await post('get', { rid, key: 'campaigns' });
    const getMs = performance.now() - t0;
    done({ ok: true, getMs, records: campaigns.reduce((n, c) => n + c.fiches.length, 0) });
  })().catch((error) => done({ ok: false, error: String(error && error.message || error) }));`;

// Kept in the page between the calls, as the page's own state would be.
// Answers how long the page's own JSON.parse of the file's text takes: what a
// read would cost the page if the value came over as text.
const putState = `const t0 = performance.now(); window.__benchState = JSON.parse(arguments[0]); return performance.now() - t0;`;

const persistOnce = `
  const done = arguments[arguments.length - 1];
  const handler = window.webkit.messageHandlers.quorvale;
  const state = window.__benchState;
  const call = (operation, args) => {
    const text = JSON.stringify({ service: 'store', operation, args });
    return { text, answer: handler.postMessage(text) };
  };
  (async () => {
    const { answer: opened } = call('load', { path: 'data.json' });
    const rid = JSON.parse(await opened);
    let longestGap = 0;
    let last = performance.now();
    const ticker = setInterval(() => { const now = performance.now(); longestGap = Math.max(longestGap, now - last); last = now; }, 4);
    const t0 = performance.now();
    let stringifyMs = 0;
    let bytes = 0;
    const answers = [];
    for (const key of ['campaigns', 'syncedAt', 'listOptions']) {
      const s0 = performance.now();
      const text = JSON.stringify({ service: 'store', operation: 'set', args: { rid, key, value: state[key] } });
      stringifyMs += performance.now() - s0;
      bytes += text.length;
      answers.push(handler.postMessage(text));
    }
    const t1 = performance.now();
    await Promise.all(answers);
    const t2 = performance.now();
    await call('save', { rid }).answer;
    const t3 = performance.now();
    clearInterval(ticker);
    done({ ok: true, messageBytes: bytes, stringifyMs, blockedMs: t1 - t0, setsMs: t2 - t0, toDiskMs: t3 - t0, longestTimerGapMs: longestGap });
  })().catch((error) => done({ ok: false, error: String(error && error.message || error) }));`;

// The page's own text-making (ui/model/cacheText.ts), built for the page as it
// stands: the bench runs that code, timing each slice it holds the page.
const cacheTextBuild = await build({
  entryPoints: [fileURLToPath(new URL('../../ui/model/cacheText.ts', import.meta.url))],
  bundle: true,
  format: 'iife',
  globalName: 'quorvaleCacheText',
  target: 'es2022',
  write: false,
});
const cacheTextCode = cacheTextBuild.outputFiles[0]!.text;

const persistInParts = `
  const done = arguments[arguments.length - 1];
  const handler = window.webkit.messageHandlers.quorvale;
  const state = window.__benchState;
  const post = (operation, args) => handler.postMessage(JSON.stringify({ service: 'store', operation, args })).then(JSON.parse);
  ${cacheTextCode}
  let busyMs = 0, longestSliceMs = 0, sliceStart = 0;
  const endSlice = () => {
    const held = performance.now() - sliceStart;
    busyMs += held; longestSliceMs = Math.max(longestSliceMs, held);
  };
  const yieldToPage = async () => {
    endSlice();
    await new Promise((r) => setTimeout(r, 0));
    sliceStart = performance.now();
  };
  (async () => {
    const rid = await post('load', { path: 'data.json' });
    let longestGap = 0, longestPostMs = 0, bytes = 0;
    let last = performance.now();
    const ticker = setInterval(() => { const now = performance.now(); longestGap = Math.max(longestGap, now - last); last = now; }, 4);
    const t0 = performance.now();
    sliceStart = t0;
    const parts = await quorvaleCacheText.campaignsTextParts(state.campaigns, yieldToPage);
    endSlice();
    const t1 = performance.now();
    for (let part = 0; part < parts.length; part++) {
      const p0 = performance.now();
      const text = JSON.stringify({ service: 'store', operation: 'set_text', args: { rid, key: 'campaigns', text: parts[part], part, last: part === parts.length - 1 } });
      const answer = handler.postMessage(text);
      const spent = performance.now() - p0;
      busyMs += spent; longestPostMs = Math.max(longestPostMs, spent); bytes += text.length;
      await answer;
    }
    await Promise.all([post('set', { rid, key: 'syncedAt', value: state.syncedAt }), post('set', { rid, key: 'listOptions', value: state.listOptions })]);
    const t2 = performance.now();
    await post('save', { rid });
    const t3 = performance.now();
    clearInterval(ticker);
    done({ ok: true, parts: parts.length, messageBytes: bytes, textMs: t1 - t0, busyMs, longestSliceMs, longestPostMs, setsMs: t2 - t0, toDiskMs: t3 - t0, longestTimerGapMs: longestGap });
  })().catch((error) => done({ ok: false, error: String(error && error.message || error) }));`;

interface PartsMeasure {
  ok: boolean;
  error?: string;
  parts: number;
  messageBytes: number;
  textMs: number;
  busyMs: number;
  longestSliceMs: number;
  longestPostMs: number;
  setsMs: number;
  toDiskMs: number;
  longestTimerGapMs: number;
}

const program = await startProgram();
try {
  await waitForPage(program.driver, 60_000);
  await program.driver.manage().setTimeouts({ script: 120_000 });
  const parseMs = await program.driver.executeScript<number>(putState, cache.text);
  const samples: Measure[] = [];
  for (let i = 0; i < runs; i++) {
    const m = await program.driver.executeAsyncScript<Measure>(persistOnce);
    if (!m.ok) throw new Error(`persist failed: ${m.error}`);
    samples.push(m);
  }
  const file = path.join(program.dataDir, 'data.json');
  const size = statSync(file).size;
  const median = (pick: (m: Measure) => number) => [...samples.map(pick)].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;
  const mb = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
  console.log(`Persist through the program's host (${samples.length} runs, medians; first run ${samples[0]!.toDiskMs.toFixed(0)} ms to disk):`);
  console.log(`  sent ${mb(samples[0]!.messageBytes)} of JSON text in 3 messages, file on disk ${mb(size)}`);
  console.log(`  page thread blocked: ${median((m) => m.blockedMs).toFixed(0)} ms (of which JSON.stringify ${median((m) => m.stringifyMs).toFixed(0)} ms, posting ${median((m) => m.blockedMs - m.stringifyMs).toFixed(0)} ms)`);
  console.log(`  values taken by the host: ${median((m) => m.setsMs).toFixed(0)} ms; to disk (save answered): ${median((m) => m.toDiskMs).toFixed(0)} ms`);
  console.log(`  longest wait of a 4 ms page timer during the persist: ${median((m) => m.longestTimerGapMs).toFixed(0)} ms`);
  const wholeFile = readFileSync(file, 'utf8');
  const inParts: PartsMeasure[] = [];
  for (let i = 0; i < runs; i++) {
    const m = await program.driver.executeAsyncScript<PartsMeasure>(persistInParts);
    if (!m.ok) throw new Error(`persist in parts failed: ${m.error}`);
    inParts.push(m);
  }
  const same = readFileSync(file, 'utf8') === wholeFile;
  const medianOf = (pick: (m: PartsMeasure) => number) => [...inParts.map(pick)].sort((a, b) => a - b)[Math.floor(inParts.length / 2)]!;
  console.log(`Persist as the page makes it, records to text a slice at a time, sent in parts (${inParts.length} runs, medians):`);
  console.log(`  ${inParts[0]!.parts} parts, ${mb(inParts[0]!.messageBytes)}; file ${same ? 'byte for byte the same as' : 'DIFFERENT from'} the one written from whole values`);
  console.log(`  page thread busy in all: ${medianOf((m) => m.busyMs).toFixed(0)} ms; longest single block: text slice ${medianOf((m) => m.longestSliceMs).toFixed(0)} ms, post of a part ${medianOf((m) => m.longestPostMs).toFixed(0)} ms`);
  console.log(`  records to text: ${medianOf((m) => m.textMs).toFixed(0)} ms; values taken by the host: ${medianOf((m) => m.setsMs).toFixed(0)} ms; to disk (save answered): ${medianOf((m) => m.toDiskMs).toFixed(0)} ms`);
  console.log(`  longest wait of a 4 ms page timer during the persist: ${medianOf((m) => m.longestTimerGapMs).toFixed(0)} ms (target: 100 ms)`);
  console.log(`  load average: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const reads: number[] = [];
  let records = 0;
  for (let i = 0; i < Math.max(1, Math.min(runs, 3)); i++) {
    const r = await program.driver.executeAsyncScript<ReadMeasure>(readOnce);
    if (!r.ok) throw new Error(`read failed: ${r.error}`);
    reads.push(r.getMs);
    records = r.records;
  }
  reads.sort((a, b) => a - b);
  console.log(`  the whole campaigns read back (one store get, ${records} records; the start-up reads a tenth of it first, see coldstart): median ${reads[Math.floor(reads.length / 2)]!.toFixed(0)} ms; the page's JSON.parse of the whole file text: ${parseMs.toFixed(0)} ms`);
  await program.close();
} finally {
  await program.dispose();
}
