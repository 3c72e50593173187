// The real program keeps the bridge contract the page's tests rely on (the same
// table runs against the Node stand-in for the host in the page tests).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bridgeContract, runContractCase } from '../../ui/tests/support/bridgeContract';
import { bridgeCall, startProgram, waitForPage, type Program } from './support/program';

describe('the program behind the bridge', () => {
  let program: Program | undefined;
  beforeAll(async () => {
    program = await startProgram();
    await waitForPage(program.driver);
  });
  afterAll(async () => {
    await program?.dispose();
  });

  it.each(bridgeContract.map((c) => [c.name, c] as const))('keeps the contract: %s', async (_name, contractCase) => {
    const { driver } = program!;
    expect(await runContractCase(contractCase, (service, operation, args) => bridgeCall(driver, service, operation, args))).toEqual([]);
  });
});
