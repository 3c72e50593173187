// The page side of the WebView2 call bridge: the WebKit-style entry the page
// calls, carried over web messages with call ids.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const shimText = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../src/platform/bridge_shim.js'), 'utf8');

type Listener = (event: { data: unknown }) => void;
interface Page {
  chrome?: { webview: { postMessage: (message: unknown) => void; addEventListener: (type: string, l: Listener) => void } };
  webkit?: { messageHandlers: { quorvale: { postMessage: (text: string) => Promise<unknown> } } };
}

/** A page with the shim installed over a stand-in web view; `fromHost` delivers a message as the host would. */
function pageWithShim(failPosting = false) {
  const sent: unknown[] = [];
  const listeners: Listener[] = [];
  const page: Page = {
    chrome: {
      webview: {
        postMessage: (message) => {
          if (failPosting) throw new Error('web view gone');
          sent.push(message);
        },
        addEventListener: (type, listener) => {
          if (type === 'message') listeners.push(listener);
        },
      },
    },
  };
  new Function('window', shimText)(page);
  const fromHost = (data: unknown) => listeners.forEach((listener) => listener({ data }));
  const call = (text: string) => page.webkit!.messageHandlers.quorvale.postMessage(text);
  return { page, sent, fromHost, call };
}

describe('the WebView2 bridge shim', () => {
  it('numbers each call and settles it from its own answer, in any order', async () => {
    const { sent, fromHost, call } = pageWithShim();
    const first = call('{"service":"app","operation":"name","args":{}}');
    const second = call('{"service":"store","operation":"get","args":{}}');
    const third = call('{"service":"nowhere","operation":"nothing","args":{}}');
    expect(sent).toEqual([
      '1 {"service":"app","operation":"name","args":{}}',
      '2 {"service":"store","operation":"get","args":{}}',
      '3 {"service":"nowhere","operation":"nothing","args":{}}',
    ]);
    fromHost('2 ok [null,false]');
    fromHost('3 error Command nowhere|nothing not allowed by ACL');
    fromHost('1 ok "Quorvale"');
    await expect(first).resolves.toBe('"Quorvale"');
    await expect(second).resolves.toBe('[null,false]');
    await expect(third).rejects.toThrow(new Error('Command nowhere|nothing not allowed by ACL'));
  });

  it('keeps spaces in answers and errors whole', async () => {
    const { fromHost, call } = pageWithShim();
    const answer = call('a');
    const refusal = call('b');
    fromHost('1 ok "a b  c"');
    fromHost('2 error Argument manquant : « key ».');
    await expect(answer).resolves.toBe('"a b  c"');
    await expect(refusal).rejects.toThrow('Argument manquant : « key ».');
  });

  it('ignores messages that answer no pending call', async () => {
    const { fromHost, call } = pageWithShim();
    const pending = call('x');
    for (const stray of ['7 ok 1', '1', '1ok', 'ok 1 2', { id: 1 }, 42, '']) fromHost(stray);
    fromHost('1 ok "late"');
    fromHost('1 ok "twice"');
    await expect(pending).resolves.toBe('"late"');
  });

  it('rejects a call the web view cannot take', async () => {
    const { call } = pageWithShim(true);
    await expect(call('x')).rejects.toThrow('web view gone');
  });

  it('does nothing outside WebView2', () => {
    const page: Page = {};
    new Function('window', shimText)(page);
    expect(page.webkit).toBeUndefined();
  });
});
