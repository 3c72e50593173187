// Time from asking WebKitWebDriver for a session (which starts the process)
// to the page's first render, over a few runs: the first with an empty
// profile (cold caches), the others on the profile it left.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startProgram, waitForPage } from '../../tests/e2e/support/program';

const runs = Number(process.env.QUORVALE_BENCH_RUNS ?? 5);

interface Sample {
  toRender: number;
  firstPaint: number | undefined;
}

async function once(dataHome: string): Promise<Sample> {
  const started = performance.now();
  const program = await startProgram({ dataHome });
  try {
    await waitForPage(program.driver, 60_000);
    const toRender = performance.now() - started;
    const firstPaint = await program.driver.executeScript<number | null>(
      `const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
       return paint ? paint.startTime : null;`,
    );
    await program.close();
    return { toRender, firstPaint: firstPaint ?? undefined };
  } finally {
    await program.dispose();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number | undefined) => (value === undefined ? 'n/a' : `${value.toFixed(0)} ms`);

const dataHome = await mkdtemp(path.join(tmpdir(), 'quorvale-bench-'));
try {
  const samples: Sample[] = [];
  for (let i = 0; i < runs; i++) samples.push(await once(dataHome));
  const [cold, ...warm] = samples;
  console.log('Start-up (session request -> page rendered into #app; first-contentful-paint after navigation start):');
  console.log(`  cold profile: ${ms(cold.toRender)}; first paint ${ms(cold.firstPaint)}`);
  if (warm.length) {
    console.log(
      `  warm, median of ${warm.length}: ${ms(median(warm.map((s) => s.toRender)))}; first paint ${ms(
        median(warm.flatMap((s) => (s.firstPaint === undefined ? [] : [s.firstPaint]))),
      )}`,
    );
  }
} finally {
  await rm(dataHome, { recursive: true, force: true });
}
