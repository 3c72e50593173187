// The same full refresh, run by the real program under a headless session:
// the settings are stored through the program, which is started again and
// asked to synchronise from its dashboard ("Synchroniser maintenant"). Timed
// in the page from the click until the campaign cards show, which happens once
// the refresh has also written the cache.
// QUORVALE_BENCH_PROGRAM_SCALE (default 20x100), QUORVALE_BENCH_LATENCY_MS (default 20).
// QUORVALE_BENCH_NO_ANIMATION=1 stops the page's animations (the spinners)
// first: under Xvfb their software drawing takes a large share of the time.
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { startSampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement } from '../../tests/e2e/support/program';
import { scaleFromEnv } from '../coldstart/buildCache';
import { storeSettings } from '../coldstart/programSettings';
import { cpuTimes, nameOf, processTree, sessionRoot } from '../support/processes';

const scale = scaleFromEnv('20x100', 'QUORVALE_BENCH_PROGRAM_SCALE');
// The refresh reads six items at a time: it should take at most this share of the sequential floor.
const targetRatio = 0.35;
const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 20);

interface Outcome {
  elapsedMs: number;
  cards: number;
  error: string;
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

const server = await startSampleServer({ scale });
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
    const cpuByName = new Map<string, number>();
    for (const [pid, ms] of cpuAfter) cpuByName.set(nameOf(pid), (cpuByName.get(nameOf(pid)) ?? 0) + ms - (cpuBefore.get(pid) ?? 0));
    console.log(`  processor time meanwhile: ${[...cpuByName].map(([name, ms]) => `${name} ${(ms / 1000).toFixed(1)} s`).join(', ')}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    console.log(`  target: ratio <= ${targetRatio} of the sequential floor -> ${outcome.elapsedMs / floor <= targetRatio ? 'met' : 'NOT met'}`);
    await program.close(60_000);
  } finally {
    await program.dispose();
  }
} finally {
  await rm(dataHome, { recursive: true, force: true });
  await server.close();
}
