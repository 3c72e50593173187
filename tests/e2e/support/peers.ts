// The peers of a file of end-to-end tests: one sample server for the file,
// and in each test the programs it starts and the folders it makes, all gone
// once the test ends, whether it passed or not.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { startSampleServer, type SampleServer, type SampleServerOptions } from '../../../tools/sample-providence/server';
import { startProgram, type Program, type ProgramOptions } from './program';

export interface ProgramPeers {
  /** The file's sample server, started before its first test. */
  readonly server: SampleServer;
  /** Starts the program; it is disposed after the test. */
  start(options?: ProgramOptions): Promise<Program>;
  /** A new folder of the test's own, removed after it. */
  folder(prefix: string): string;
}

export function useProgramPeers(options: SampleServerOptions): ProgramPeers {
  let server: SampleServer | undefined;
  const programs: Program[] = [];
  const folders: string[] = [];
  beforeAll(async () => {
    server = await startSampleServer(options);
  });
  afterAll(async () => {
    await server?.close();
  });
  afterEach(async () => {
    for (const program of programs.splice(0)) await program.dispose();
    for (const folder of folders.splice(0)) rmSync(folder, { recursive: true, force: true });
  });
  return {
    get server() {
      if (!server) throw new Error('the sample server starts before the first test');
      return server;
    },
    async start(programOptions) {
      const program = await startProgram(programOptions);
      programs.push(program);
      return program;
    },
    folder(prefix) {
      const folder = mkdtempSync(path.join(tmpdir(), prefix));
      folders.push(folder);
      return folder;
    },
  };
}
