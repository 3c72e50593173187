// Starts the real program under WebKitWebDriver and drives it.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Capabilities, WebDriver, until, By, type WebElement } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';
import { hostErrorFrom, type HostErrorKind } from '../../../ui/host/bridge';

const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));
export const applicationId = 'fr.altrevia.quorvale';
export const programPath = process.env.QUORVALE_BIN ?? path.join(repoRoot, 'build', 'quorvale');
const launcher = fileURLToPath(new URL('./launch.sh', import.meta.url));

export interface ProgramOptions {
  /** XDG_DATA_HOME of the run; a fresh folder when absent (pass one to test a second run). */
  dataHome?: string;
  env?: Record<string, string>;
  sessionTimeoutMs?: number;
}

export interface Program {
  driver: WebDriver;
  dataHome: string;
  /** The program's own folder: config.json, data.json, .cookies, webview/. */
  dataDir: string;
  /** Closes the window as the user would and answers the exit code; the data folder stays. */
  close(timeoutMs?: number): Promise<number>;
  /** Ends everything that is still running and removes the run's folders (safe to call twice). */
  dispose(): Promise<void>;
}

/** A call's answer, or its rejection read as the page reads it: the host's text and kind. */
export type BridgeOutcome = { ok: true; value: unknown } | { ok: false; error: string; kind: HostErrorKind };

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

export function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForDriver(url: string, driver: ChildProcess, ms: number): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with code ${driver.exitCode}`);
    try {
      const reply = await fetch(`${url}/status`);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

async function readExitCode(file: string, ms: number): Promise<number> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (existsSync(file)) return Number(await readFile(file, 'utf8'));
    await sleep(50);
  }
  throw new Error(`the program did not end within ${ms} ms`);
}

export async function startProgram(options: ProgramOptions = {}): Promise<Program> {
  if (!existsSync(programPath)) throw new Error(`${programPath} is missing: run make build`);
  const runDir = await mkdtemp(path.join(tmpdir(), 'quorvale-e2e-'));
  const dataHome = options.dataHome ?? path.join(runDir, 'data');
  const exitFile = path.join(runDir, 'exit-code');
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: {
      ...process.env,
      QUORVALE_AUTOMATION: 'true',
      QUORVALE_E2E_BIN: programPath,
      QUORVALE_E2E_EXIT_FILE: exitFile,
      XDG_DATA_HOME: dataHome,
      ...options.env,
    },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  let driver: WebDriver | undefined;
  const stop = async () => {
    if (driver) {
      await withTimeout(driver.quit(), 10_000, 'session end').catch(() => undefined);
      driver = undefined;
    }
    if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
      const ended = new Promise((resolve) => driverProcess.once('exit', resolve));
      driverProcess.kill('SIGTERM');
      await withTimeout(ended, 5_000, 'driver end').catch(() => driverProcess.kill('SIGKILL'));
    }
  };
  const dispose = async () => {
    await stop();
    await rm(runDir, { recursive: true, force: true, maxRetries: 3 }).catch(() => undefined);
  };
  try {
    await waitForDriver(url, driverProcess, 10_000);
    const capabilities = new Capabilities();
    capabilities.set('webkitgtk:browserOptions', { binary: launcher, args: [] });
    const executor = new Executor(new HttpClient(url));
    driver = await withTimeout(
      Promise.resolve(WebDriver.createSession(executor, capabilities)),
      options.sessionTimeoutMs ?? 60_000,
      'WebDriver session',
    );
    await driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000, implicit: 0 });
  } catch (error) {
    await dispose();
    throw error;
  }
  const session = driver;
  return {
    driver: session,
    dataHome,
    dataDir: path.join(dataHome, applicationId),
    async close(timeoutMs = 20_000) {
      // Closing the last window ends the session on the driver's side.
      await withTimeout(session.close(), 10_000, 'window close').catch(() => undefined);
      const code = await readExitCode(exitFile, timeoutMs);
      await stop();  // the files stay for the test to read until dispose()
      return code;
    },
    dispose,
  };
}

/** Calls a host operation from inside the page, as the page itself would. */
export async function bridgeCall(
  driver: WebDriver,
  service: string,
  operation: string,
  args: Record<string, unknown> = {},
): Promise<BridgeOutcome> {
  const outcome = await driver.executeAsyncScript<{ ok: true; value: unknown } | { ok: false; error: string }>(
    `const [service, operation, args, done] = arguments;
     const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvale;
     if (!handler) { done({ ok: false, error: 'no bridge' }); return; }
     handler.postMessage(JSON.stringify({ service, operation, args })).then(
       (text) => done({ ok: true, value: JSON.parse(text) }),
       (error) => done({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));`,
    service,
    operation,
    args,
  );
  if (outcome.ok) return outcome;
  // The rejection's text as it came, decoded by the page's own reader.
  const failure = hostErrorFrom(outcome.error);
  return { ok: false, error: failure.message, kind: failure.kind };
}

export async function waitForElement(driver: WebDriver, css: string, timeoutMs = 20_000): Promise<WebElement> {
  const element = await driver.wait(until.elementLocated(By.css(css)), timeoutMs, `no element ${css}`);
  await driver.wait(until.elementIsVisible(element), timeoutMs, `${css} not visible`);
  return element;
}

/** Waits until the page has mounted something into #app. */
export async function waitForPage(driver: WebDriver, timeoutMs = 30_000): Promise<void> {
  await driver.wait(
    async () =>
      driver.executeScript<boolean>(
        'const app = document.querySelector("#app"); return !!app && app.children.length > 0;',
      ),
    timeoutMs,
    'the page did not render into #app',
  );
}

export async function readDataFile(program: Program, name: string): Promise<string | undefined> {
  const file = path.join(program.dataDir, name);
  return existsSync(file) ? readFile(file, 'utf8') : undefined;
}
