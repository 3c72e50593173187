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
// ends once the cache file is written), set against the full refresh.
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

// The store calls the page posts, each with its sending and answer times, kept in the page.
const watchStoreCalls = `
  const handler = window.webkit.messageHandlers.quorvale;
  const post = handler.postMessage.bind(handler);
  window.quorvaleBenchStoreCalls = [];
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

    changeRecordsOnServer(server, changedRecords);
    server.faults.latency(latencyMs);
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
    const ratio = incremental.elapsedMs / outcome.elapsedMs;
    console.log(`Refresh of what changed in the real program, after ${changedRecords} records changed on the server (click on "Rafraîchir les données" -> the button stops turning):`);
    console.log(`  ${asked.length} requests (${asked.filter((r) => r.kind === 'item').length} item reads), elapsed ${(incremental.elapsedMs / 1000).toFixed(2)} s; processor time meanwhile: ${processorTime(cpuBeforeIncremental, cpuAfterIncremental)}`);
    // What follows the last request: its answer (one latency), the campaigns put in place, the cache file written, the view drawn.
    const lastRequest = requestTimes[requestTimes.length - 1]!;
    console.log(`  as this script saw it: the last request reached the server ${((lastRequest - clickedAt) / 1000).toFixed(2)} s after the click, the end was seen ${((seenEnded - lastRequest) / 1000).toFixed(2)} s after it`);
    const parts = storeCalls.filter((call) => call.operation === 'set_text');
    const save = storeCalls.find((call) => call.operation === 'save');
    if (parts.length > 0 && save) {
      const lastPart = parts[parts.length - 1]!;
      const megabytes = parts.reduce((n, call) => n + call.chars, 0) / 1024 / 1024;
      console.log(`  the cache file's write, from the first part of the campaigns' text sent to the save's answer: ${((save.answered - parts[0]!.sent) / 1000).toFixed(2)} s; ${parts.length} parts (${megabytes.toFixed(1)} MiB of messages), their answers ${(parts.slice(0, -1).reduce((n, call) => n + call.answered - call.sent, 0) / 1000).toFixed(2)} s in all and the last one's (the host reads the whole text) ${((lastPart.answered - lastPart.sent) / 1000).toFixed(2)} s; the save ${((save.answered - save.sent) / 1000).toFixed(2)} s`);
    }
    // Every store call of the refresh, on the page's clock from the click: the write of the cache file is most of them.
    const startedAt = incremental.startedAt ?? 0;
    const ms = (t: number): string => `${(t - startedAt).toFixed(0)} ms`;
    console.log(`  its store calls: ${storeCalls.map((call) => `${call.operation} (${call.chars} chars) ${ms(call.sent)}-${ms(call.answered)}`).join(', ')}`);
    console.log(`  ratio to the full refresh: ${ratio.toFixed(3)}; target <= ${incrementalTarget} -> ${ratio <= incrementalTarget ? 'met' : 'NOT met'}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    await program.close(60_000);
  } finally {
    await program.dispose();
  }
} finally {
  await rm(dataHome, { recursive: true, force: true });
  await server.close();
}
