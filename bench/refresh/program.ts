// The same full refresh, run by the real program under a headless session:
// the settings are stored through the program, which is started again and
// asked to synchronise from its dashboard ("Synchroniser maintenant"). Timed
// in the page from the click until the campaign cards show, which happens once
// the refresh has also written the cache.
// QUORVALE_BENCH_PROGRAM_SCALE (default 20x100), QUORVALE_BENCH_LATENCY_MS (default 20).
// QUORVALE_BENCH_NO_ANIMATION=1 stops the page's animations (the spinners)
// first: under Xvfb their software drawing takes a large share of the time.
// Then ten records changed on the server and the refresh of what changed, from
// a click on the header's refresh button until it stops turning (the refresh
// ends once the cache file is written), set against the full refresh; then
// the next one (the run knows by then that the server reads the date clause),
// and one more with no latency at all: the program's own share.
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { performance } from 'node:perf_hooks';
import path from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement } from '../../tests/e2e/support/program';
import { scaleFromEnv } from '../coldstart/buildCache';
import { storeSettings } from '../coldstart/programSettings';
import { cpuTimes, nameOf, processTree, sessionRoot } from '../support/processes';
import { changeRecordsOnServer } from './changes';

const scale = scaleFromEnv('20x100', 'QUORVALE_BENCH_PROGRAM_SCALE');
// The refresh reads six items at a time: it should take at most this share of the sequential floor.
const targetRatio = 0.35;
// The refresh of what changed should take at most this share of the full one.
const incrementalTarget = 0.05;
const changedRecords = 10;
const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 20);

interface Outcome {
  elapsedMs: number;
  cards: number;
  error: string;
  /** The click, on the page's clock. */
  startedAt?: number;
}

const clickAndWait = `
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll('.card.center button')].find((b) => b.textContent.includes('Synchroniser maintenant'));
  const t0 = performance.now();
  const check = () => {
    const cards = document.querySelectorAll('.campaign-card').length;
    const error = document.querySelector('.alert.err');
    if (cards > 0 || error) done({ elapsedMs: performance.now() - t0, cards, error: error ? error.textContent : '' });
    else setTimeout(check, 10);
  };
  button.click();
  check();`;

// The store calls the page posts from now on, each with its sending and answer times, kept in the page.
const watchStoreCalls = `
  const handler = window.webkit.messageHandlers.quorvale;
  window.quorvaleBenchStoreCalls = [];
  if (handler.quorvaleBenchWatched) return;
  handler.quorvaleBenchWatched = true;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const sent = performance.now();
    const operation = /^\\{"service":"store","operation":"(\\w+)"/.exec(message);
    return post(message).then((answer) => {
      if (operation) window.quorvaleBenchStoreCalls.push({ operation: operation[1], chars: message.length, sent, answered: performance.now() });
      return answer;
    });
  };`;

interface StoreCall {
  operation: string;
  chars: number;
  sent: number;
  answered: number;
}

// The header's button turns while a refresh runs.
const clickRefreshAndWait = `
  const done = arguments[arguments.length - 1];
  const button = document.querySelector('button[title="Rafraîchir les données"]');
  const t0 = performance.now();
  let seen = false;
  const check = () => {
    const turning = document.querySelector('.turn.turning') !== null;
    const error = document.querySelector('.alert.err');
    seen ||= turning;
    if ((seen && !turning) || error) done({ elapsedMs: performance.now() - t0, cards: document.querySelectorAll('.campaign-card').length, error: error ? error.textContent : '', startedAt: t0 });
    else setTimeout(check, 5);
  };
  button.click();
  check();`;

/** The processor time each kind of process used between two readings. */
function processorTime(before: Map<number, number>, after: Map<number, number>): string {
  const byName = new Map<string, number>();
  for (const [pid, ms] of after) byName.set(nameOf(pid), (byName.get(nameOf(pid)) ?? 0) + ms - (before.get(pid) ?? 0));
  return [...byName].map(([name, ms]) => `${name} ${(ms / 1000).toFixed(2)} s`).join(', ');
}

// When each request reached the server, on this script's clock.
const requestTimes: number[] = [];
const server = await startSampleServer({ scale, onRequest: () => requestTimes.push(performance.now()) });
const dataHome = await mkdtemp(path.join(tmpdir(), 'quorvale-bench-'));
try {
  await storeSettings(dataHome, { baseUrl: server.baseUrl, username: server.username, password: server.password });
  const program = await startProgram({ dataHome });
  try {
    await waitForElement(program.driver, '.card.center button', 60_000);
    await program.driver.manage().setTimeouts({ script: 15 * 60_000 });
    const stillPage = process.env.QUORVALE_BENCH_NO_ANIMATION === '1';
    if (stillPage) {
      await program.driver.executeScript(
        `const style = document.createElement('style');
         style.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
         document.head.append(style);`,
      );
    }
    server.faults.latency(latencyMs);
    const before = server.requests.length;
    // The X server, the program and its web and network processes, not this script.
    const watched = processTree(sessionRoot('headless-session')).filter((pid) => /^(Xvfb|quorvale|WebKit)/.test(nameOf(pid)));
    const cpuBefore = cpuTimes(watched);
    const outcome = await program.driver.executeAsyncScript<Outcome>(clickAndWait);
    const cpuAfter = cpuTimes(watched);
    server.faults.latency(0);
    if (outcome.error) throw new Error(`the refresh failed: ${outcome.error}`);
    const requests = server.requests.length - before;
    const lists = server.requests.slice(before).filter((r) => r.kind === 'lists').length;
    const logins = server.requests.slice(before).filter((r) => r.kind === 'login').length;
    const floor = requests * latencyMs;
    // The lists and the lanes' sign-ins go side by side: each kind counted once.
    const serialFloor = (requests - lists - logins + Math.min(lists, 1) + Math.min(logins, 1)) * latencyMs;
    console.log(`Full refresh in the real program (click on "Synchroniser maintenant" -> campaign cards shown)${stillPage ? ', animations stopped' : ''}:`);
    console.log(`  sample server: ${scale.campaigns} campaigns x ${scale.records} records, ${latencyMs} ms added to every request`);
    console.log(`  ${outcome.cards} campaign cards, ${requests} requests, elapsed ${(outcome.elapsedMs / 1000).toFixed(2)} s`);
    console.log(`  floor (requests x ${latencyMs} ms): ${(floor / 1000).toFixed(2)} s -> ratio ${(outcome.elapsedMs / floor).toFixed(2)}; counting the parallel list reads and sign-ins once: ${(serialFloor / 1000).toFixed(2)} s -> ratio ${(outcome.elapsedMs / serialFloor).toFixed(2)}`);
    console.log(`  processor time meanwhile: ${processorTime(cpuBefore, cpuAfter)}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    console.log(`  target: ratio <= ${targetRatio} of the sequential floor -> ${outcome.elapsedMs / floor <= targetRatio ? 'met' : 'NOT met'}`);

    // The refresh of what changed, after another day's changes on the server, at the given latency.
    const refreshChanges = async (day: number, latency: number): Promise<number> => {
      changeRecordsOnServer(server, changedRecords, day);
      server.faults.latency(latency);
      const beforeIncremental = server.requests.length;
      const cpuBeforeIncremental = cpuTimes(watched);
      await program.driver.executeScript(watchStoreCalls);
      const clickedAt = performance.now();
      const incremental = await program.driver.executeAsyncScript<Outcome>(clickRefreshAndWait);
      const seenEnded = performance.now();
      const storeCalls = await program.driver.executeScript<StoreCall[]>('return window.quorvaleBenchStoreCalls');
      const cpuAfterIncremental = cpuTimes(watched);
      server.faults.latency(0);
      if (incremental.error) throw new Error(`the refresh of what changed failed: ${incremental.error}`);
      const asked = server.requests.slice(beforeIncremental);
      console.log(`  ${asked.length} requests (${asked.filter((r) => r.kind === 'item').length} item reads, ${asked.filter((r) => r.kind === 'find').length} searches), elapsed ${(incremental.elapsedMs / 1000).toFixed(2)} s; processor time meanwhile: ${processorTime(cpuBeforeIncremental, cpuAfterIncremental)}`);
      // What follows the last request: its answer (one latency), the campaigns put in place, the cache file written, the view drawn.
      const lastRequest = requestTimes[requestTimes.length - 1]!;
      console.log(`  as this script saw it: the last request reached the server ${((lastRequest - clickedAt) / 1000).toFixed(2)} s after the click, the end was seen ${((seenEnded - lastRequest) / 1000).toFixed(2)} s after it`);
      // Every store call of the refresh, on the page's clock from the click: the write of the cache file is most of them.
      const startedAt = incremental.startedAt ?? 0;
      const ms = (t: number): string => `${(t - startedAt).toFixed(0)} ms`;
      console.log(`  its store calls: ${storeCalls.map((call) => `${call.operation} (${call.chars} chars) ${ms(call.sent)}-${ms(call.answered)}`).join(', ')}`);
      return incremental.elapsedMs;
    };

    console.log(`Refresh of what changed in the real program, after ${changedRecords} records changed on the server (click on "Rafraîchir les données" -> the button stops turning):`);
    const ratio = (await refreshChanges(1, latencyMs)) / outcome.elapsedMs;
    console.log(`  ratio to the full refresh: ${ratio.toFixed(3)}; target <= ${incrementalTarget} -> ${ratio <= incrementalTarget ? 'met' : 'NOT met'}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    // The first refresh of what changed in a run also checks that the server reads the date clause (two more searches, one of them of every record).
    console.log(`The next one, the server's reading of the clause known (another ${changedRecords} records changed):`);
    const next = (await refreshChanges(2, latencyMs)) / outcome.elapsedMs;
    console.log(`  ratio to the full refresh: ${next.toFixed(3)}`);
    // With no latency left, what remains is the program's own work and the server's: the requests' processing, the two
    // changes of the dashboard (to the progress card and back) and the cache file's write.
    console.log(`The same with no latency added to the requests (the program's and the sample server's own work alone):`);
    const ownShare = (await refreshChanges(3, 0)) / outcome.elapsedMs;
    console.log(`  ratio to the full refresh (made at ${latencyMs} ms): ${ownShare.toFixed(3)}`);
    await program.close(60_000);
  } finally {
    await program.dispose();
  }
} finally {
  await rm(dataHome, { recursive: true, force: true });
  await server.close();
}
