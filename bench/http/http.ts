// Cost of the host's HTTP service seen from the real program's page: requests
// posted on the bridge exactly as the page posts them, against a local server.
// 1. One request after another, the server answering at once with a small JSON
//    reply: the time per request beyond the server's own time, for the
//    streaming path (fetch, fetch_send, fetch_read_body) and the one-call
//    operation (fetch_whole).
// 2. The server taking QUORVALE_BENCH_LATENCY_MS [20] per request: throughput
//    of 8 requests in flight against one at a time; then 100 started together.
// Beside each figure, the same requests made by Node's own HTTP client (one
// kept-alive connection) from this process: what the server and the machine
// cost any client.
// QUORVALE_BENCH_REQUESTS [200] sets the count of the sequential runs.
import { Agent, createServer, request as nodeRequest, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { loadavg } from 'node:os';
import { startProgram, waitForPage } from '../../tests/e2e/support/program';

const requests = Number(process.env.QUORVALE_BENCH_REQUESTS ?? 200);
const latencyMs = Number(process.env.QUORVALE_BENCH_LATENCY_MS ?? 20);

let delayMs = 0;
let ownNs = 0n;  // the server's own time, summed over the requests it answered
let answered = 0;
const reply = JSON.stringify({ ok: true, total: 1, results: [{ id: 1, idno: '2024.1.1', label: 'Vase' }] });
const server = createServer((request: IncomingMessage, response: ServerResponse) => {
  const t0 = process.hrtime.bigint();
  request.resume();
  const answer = () => {
    response.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(reply) });
    response.end(reply);
    ownNs += process.hrtime.bigint() - t0 - BigInt(delayMs) * 1_000_000n;
    answered++;
  };
  if (delayMs > 0) setTimeout(answer, delayMs);
  else answer();
});
server.keepAliveTimeout = 30_000;
await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/service.php/find/ca_objects`;

// Node's own client, `count` requests at most `inFlight` at a time: the baseline.
async function plainClient(count: number, inFlight: number): Promise<number> {
  const agent = new Agent({ keepAlive: true, maxSockets: inFlight });
  const one = () =>
    new Promise<void>((resolve, reject) => {
      const r = nodeRequest(url, { agent, headers: { accept: 'application/json' } }, (response) => {
        response.resume();
        response.on('end', resolve);
      });
      r.on('error', reject);
      r.end();
    });
  const t0 = performance.now();
  let next = 0;
  const lane = async () => {
    while (next < count) {
      next++;
      await one();
    }
  };
  await Promise.all(Array.from({ length: inFlight }, lane));
  agent.destroy();
  return performance.now() - t0;
}

// Runs in the page: `count` requests through `path`, at most `inFlight` at a time.
const inPage = `
  const [url, path, count, inFlight, done] = arguments;
  const handler = window.webkit.messageHandlers.quorvale;
  const call = (operation, args) => handler.postMessage(JSON.stringify({ service: 'http', operation, args })).then(JSON.parse);
  const request = { method: 'GET', url, headers: [['accept', 'application/json']], body: null };
  const one = async () => {
    if (path === 'whole') {
      const r = await call('fetch_whole', request);
      if (r.status !== 200 || atob(r.body).length < 10) throw new Error('bad reply');
      return;
    }
    const rid = await call('fetch', request);
    const sent = await call('fetch_send', { rid });
    for (;;) {
      const chunk = atob(await call('fetch_read_body', { rid: sent.rid }));
      if (chunk.charCodeAt(chunk.length - 1) === 1) break;
    }
  };
  const t0 = performance.now();
  let next = 0;
  const lane = async () => { while (next < count) { next++; await one(); } };
  Promise.all(Array.from({ length: inFlight }, lane)).then(
    () => done({ ms: performance.now() - t0 }),
    (e) => done({ error: String(e && e.message !== undefined ? e.message : e) }));`;

const program = await startProgram();
try {
  await waitForPage(program.driver);
  await program.driver.manage().setTimeouts({ script: 10 * 60_000 });
  const run = async (path: string, count: number, inFlight: number): Promise<number | undefined> => {
    const outcome = await program.driver.executeAsyncScript<{ ms?: number; error?: string }>(inPage, url, path, count, inFlight);
    if (outcome.error !== undefined) {
      console.log(`  ${path}: ${outcome.error}`);
      return undefined;
    }
    return outcome.ms;
  };
  console.log(`HTTP service from the real program's page (load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}):`);
  await plainClient(20, 1);
  const plain = (await plainClient(requests, 1)) / requests;
  console.log(`  Node's own client (baseline): ${plain.toFixed(2)} ms per request`);
  for (const path of ['stream', 'whole']) {
    await run(path, 20, 1);  // warm-up: connection, caches
    ownNs = 0n;
    answered = 0;
    const ms = await run(path, requests, 1);
    if (ms === undefined) continue;
    const own = Number(ownNs) / 1e6 / Math.max(1, answered);
    console.log(`  ${path === 'whole' ? 'one call (fetch_whole)' : 'streaming (fetch, fetch_send, fetch_read_body)'}: ` +
      `${(ms / requests).toFixed(2)} ms per request, ${(ms / requests - own).toFixed(2)} ms beyond the server's own ${own.toFixed(3)} ms ` +
      `(${(ms / requests - plain).toFixed(2)} ms beyond Node's client)`);
  }
  delayMs = latencyMs;
  const concurrent = Math.max(40, Math.min(requests, 80));
  const plainSerial = await plainClient(concurrent, 1);
  const plainEight = await plainClient(concurrent, 8);
  console.log(`  Node's own client, server taking ${latencyMs} ms: one at a time ${(plainSerial / concurrent).toFixed(1)} ms per request; ` +
    `8 in flight -> ${(plainSerial / plainEight).toFixed(1)}x the throughput`);
  for (const path of ['stream', 'whole']) {
    const serial = await run(path, concurrent, 1);
    const eight = await run(path, concurrent, 8);
    const hundred = await run(path, 100, 100);
    if (serial === undefined || eight === undefined || hundred === undefined) continue;
    console.log(`  ${path}, server taking ${latencyMs} ms: one at a time ${(serial / concurrent).toFixed(1)} ms per request; ` +
      `8 in flight ${(eight / concurrent).toFixed(1)} ms per request -> ${(serial / eight).toFixed(1)}x the throughput; ` +
      `100 started together: all answered in ${hundred.toFixed(0)} ms`);
  }
  await program.close(30_000);
} finally {
  await program.dispose();
  server.closeAllConnections();
  server.close();
}
