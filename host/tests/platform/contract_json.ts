// Writes the bridge contract table as JSON for the Windows build's tests, which
// run it through the WebView2 backend. A call's arguments that use an earlier
// answer name it "$answer<N>" (the N-th answer of the case), for the test to fill in.
//
//   tsx contract_json.ts <out.json>
import { writeFileSync } from 'node:fs';
import { bridgeContract } from '../../../ui/tests/support/bridgeContract';

const earlierAnswers = new Proxy([] as unknown[], {
  get: (target, key) => (typeof key === 'string' && /^\d+$/.test(key) ? `$answer${key}` : Reflect.get(target, key)),
});

const cases = bridgeContract.map((contractCase) => ({
  name: contractCase.name,
  calls: contractCase.calls.map((call) => ({
    service: call.service,
    operation: call.operation,
    args: typeof call.args === 'function' ? call.args(earlierAnswers) : (call.args ?? {}),
    ...(call.error !== undefined ? { error: call.error, kind: call.kind } : { answer: call.answer ?? null }),
  })),
}));
writeFileSync(process.argv[2], JSON.stringify(cases, null, 1));
