// WebKit opens the page to inspection when some variables are set: a TCP
// inspector server, or a local HTTP page listing inspectable pages with an
// "Inspect" link (from there a script could call the credential service).
// Only automation may keep them.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { freePort, programPath, withTimeout } from './support/program';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function childrenOf(pid: number): number[] {
  const children: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) children.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return children;
}

function descendantNames(pid: number): string[] {
  const names: string[] = [];
  for (const child of childrenOf(pid)) {
    try {
      names.push(readFileSync(`/proc/${child}/comm`, 'utf8').trim());
    } catch {
      continue;
    }
    names.push(...descendantNames(child));
  }
  return names;
}

// The inspector servers start with WebKit's process pool, before the web
// process: once that runs, they would be listening.
async function waitForWebProcess(program: ChildProcess): Promise<void> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (program.exitCode !== null) throw new Error(`the program ended with ${program.exitCode}`);
    if (descendantNames(program.pid ?? -1).some((name) => name.startsWith('WebKitWebProc'))) return;
    await sleep(100);
  }
  throw new Error('no web process after 30 s');
}

function accepts(port: number): Promise<boolean> {
  return withTimeout(
    new Promise<boolean>((resolve) => {
      const socket = connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    }),
    10_000,
    `connection to port ${port}`,
  );
}

async function inspectorPage(port: number): Promise<string | undefined> {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(10_000) });
    return await response.text();
  } catch {
    return undefined;
  }
}

describe('the inspector variables', () => {
  let program: ChildProcess | undefined;
  let home: string | undefined;

  afterEach(async () => {
    if (program && program.exitCode === null && program.signalCode === null) {
      const ended = new Promise((resolve) => program?.once('exit', resolve));
      program.kill('SIGKILL');
      await withTimeout(ended, 10_000, 'end of the program');
    }
    program = undefined;
    if (home) rmSync(home, { recursive: true, force: true });
    home = undefined;
  });

  // Automation keeps them (WebDriver needs them): those rows show what an
  // open page looks like, so that the others prove something. WebKit opens
  // one server at a time, so each variable has its runs.
  it.each([
    { variable: 'WEBKIT_INSPECTOR_SERVER', automation: true },
    { variable: 'WEBKIT_INSPECTOR_SERVER', automation: false },
    { variable: 'WEBKIT_INSPECTOR_HTTP_SERVER', automation: true },
    { variable: 'WEBKIT_INSPECTOR_HTTP_SERVER', automation: false },
  ])('$variable opens the page to inspection only under automation ($automation)', async ({ variable, automation }) => {
    home = mkdtempSync(path.join(tmpdir(), 'quorvale-inspector-'));
    const port = await freePort();
    const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: path.join(home, 'data') };
    delete env.QUORVALE_AUTOMATION;
    delete env.WEBKIT_INSPECTOR_SERVER;
    delete env.WEBKIT_INSPECTOR_HTTP_SERVER;
    env[variable] = `127.0.0.1:${port}`;
    if (automation) env.QUORVALE_AUTOMATION = 'true';
    program = spawn(programPath, [], { env, stdio: 'ignore' });
    await waitForWebProcess(program);

    expect(await accepts(port)).toBe(automation);
    if (variable === 'WEBKIT_INSPECTOR_HTTP_SERVER' && automation) {
      expect(await inspectorPage(port)).toContain('Inspectable targets');
    }
  });
});
