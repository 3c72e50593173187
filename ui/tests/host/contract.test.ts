// The Node stand-in for the host keeps the bridge contract the real program
// keeps (the same table runs end to end against the program).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { hostErrorFrom, invoke } from '../../host/bridge';
import { bridgeContract, runContractCase, type CallOutcome } from '../support/bridgeContract';
import { formatStoreText, installNodeHost, type NodeHost } from '../support/nodeHost';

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

  it('saves the file in the host\'s layout: two-space indent, members in the byte order of their UTF-8', async () => {
    const rid = await invoke<number>('store', 'load', { path: 'layout.json' });
    await invoke('store', 'set', { rid, key: 'zeta', value: { b: [1, { d: 'é"\n', c: [] }], a: {} } });
    await invoke('store', 'set_text', { rid, key: 'alpha', text: '[{"y":null,"x":-0.5}]' });
    await invoke('store', 'save', { rid });
    expect(host.readStoreFile('layout.json')).toBe(
      [
        '{',
        '  "zeta": {',
        '    "a": {},',
        '    "b": [',
        '      1,',
        '      {',
        '        "c": [],',
        '        "d": "é\\"\\n"',
        '      }',
        '    ]',
        '  },',
        '  "alpha": [',
        '    {',
        '      "x": -0.5,',
        '      "y": null',
        '    }',
        '  ]',
        '}',
      ].join('\n'),
    );
  });

  // The text as a plain sorted copy prints it, members compared as UTF-8 bytes.
  const reference = (map: Map<string, unknown>): string => {
    const sorted = (value: unknown): unknown => {
      if (Array.isArray(value)) return value.map(sorted);
      if (value === null || typeof value !== 'object') return value;
      const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
      return Object.fromEntries(keys.map((key) => [key, sorted((value as Record<string, unknown>)[key])]));
    };
    const members = [...map].map(([key, value]) => `  ${JSON.stringify(key)}: ${JSON.stringify(sorted(value), null, 2).replace(/\n/g, '\n  ')}`);
    return map.size === 0 ? '{}' : `{\n${members.join(',\n')}\n}`;
  };

  it.each([
    ['nothing', {}],
    ['members already in order', { a: { a: 1, b: [true, false] } }],
    // U+E000 sorts before a character beyond U+FFFF in UTF-8, after it in UTF-16.
    ['a private-use character against one beyond U+FFFF', { k: { '\u{1F600}': 1, '\uE000': 2, '\uFFFF': 3, é: 4, z: 5 } }],
    ['a prefix before the longer name', { k: { ab: 1, a: 2, '': 3 } }],
    ['order only deep inside arrays', { k: [[{ b: 1, a: 2 }], [], {}] }],
    ['a member named "__proto__"', { k: JSON.parse('{"z": 1, "__proto__": {"b": 1, "a": 2}}') }],
  ])('saves %s as the plain sorted copy prints it', (_name, members) => {
    const map = new Map(Object.entries(members as Record<string, never>));
    expect(formatStoreText(map)).toBe(reference(map));
  });
});
