// The Node stand-in for the host keeps the bridge contract the real program
// keeps (the same table runs end to end against the program).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { hostErrorFrom, invoke } from '../../host/bridge';
import { bridgeContract, runContractCase, type CallOutcome } from '../support/bridgeContract';
import { installNodeHost, type NodeHost } from '../support/nodeHost';

let host: NodeHost;
beforeEach(() => {
  host = installNodeHost();
});
afterEach(() => host.uninstall());

async function call(service: string, operation: string, args: Record<string, unknown>): Promise<CallOutcome> {
  try {
    return { ok: true, value: await invoke(service, operation, args) };
  } catch (error) {
    const failure = hostErrorFrom(error);
    return { ok: false, error: failure.message, kind: failure.kind };
  }
}

describe('the stand-in for the host', () => {
  it.each(bridgeContract.map((c) => [c.name, c] as const))('keeps the contract: %s', async (_name, contractCase) => {
    expect(await runContractCase(contractCase, call)).toEqual([]);
  });

  // Not in the shared table: the WebDriver transport to the real program drops such a member.
  it('keeps a member named "__proto__" as a member when leaving others out', async () => {
    const rid = await invoke<number>('store', 'load', { path: 'contract.json' });
    await invoke('store', 'set', { rid, key: 'p', value: JSON.parse('{"__proto__": {"a": 1}, "b": 2}') });
    const [value] = await invoke<[Record<string, unknown>, boolean]>('store', 'get', { rid, key: 'p', without: ['b'] });
    expect(Object.keys(value)).toEqual(['__proto__']);
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
  });
});
