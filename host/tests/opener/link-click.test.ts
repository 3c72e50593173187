// The link-click script that the opener installs in every page: which clicks
// leave for the system's browser, and which are left to the page.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

const scriptText = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), '../../src/opener/link_click.js'),
  'utf8',
);

type Handler = { postMessage: (message: string) => Promise<unknown> };
const postMessage = vi.fn<(message: string) => Promise<unknown>>();

beforeAll(() => {
  (window as unknown as { webkit: { messageHandlers: Record<string, Handler> } }).webkit = {
    messageHandlers: { quorvale: { postMessage } },
  };
  new Function(scriptText)();
});

afterEach(() => {
  document.body.innerHTML = '';
  postMessage.mockReset();
});

interface Click {
  button?: number;
  ctrlKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

/** Clicks a span inside a link made of `attributes`; returns whether the default action was prevented. */
function clickLink(attributes: Record<string, string>, click: Click = {}, ownHandler?: (e: MouseEvent) => void): boolean {
  const link = document.createElement('a');
  for (const [name, value] of Object.entries(attributes)) link.setAttribute(name, value);
  const inner = document.createElement('span');
  inner.textContent = 'lien';
  link.appendChild(inner);
  document.body.appendChild(link);
  if (ownHandler) link.addEventListener('click', ownHandler);
  // The page's own navigation is not under test: stop it after the script ran.
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...click });
  let prevented = false;
  window.addEventListener('click', (e) => { prevented = e.defaultPrevented; e.preventDefault(); }, { once: true });
  inner.dispatchEvent(event);
  return prevented;
}

function openedUrls(): string[] {
  return postMessage.mock.calls.map(([message]) => {
    const call = JSON.parse(message) as { service: string; operation: string; args: { url: string } };
    expect(call.service).toBe('opener');
    expect(call.operation).toBe('open_url');
    expect(Object.keys(call.args)).toEqual(['url']);
    return call.args.url;
  });
}

describe('link-click script', () => {
  const blank = { href: 'https://example.org/a?b=1', target: '_blank' };
  const cases: { name: string; link: Record<string, string>; click?: Click; opened: string | null }[] = [
    { name: 'target _blank, primary button', link: blank, opened: 'https://example.org/a?b=1' },
    { name: 'middle button', link: blank, click: { button: 1 }, opened: null },
    { name: 'Alt held', link: blank, click: { altKey: true }, opened: null },
    { name: 'Meta held', link: blank, click: { metaKey: true }, opened: null },
    { name: 'no target, Ctrl held', link: { href: 'https://example.org/' }, click: { ctrlKey: true }, opened: 'https://example.org/' },
    { name: 'no target, Shift held', link: { href: 'http://example.org/' }, click: { shiftKey: true }, opened: 'http://example.org/' },
    { name: 'no target, no modifier', link: { href: 'https://example.org/' }, opened: null },
    { name: 'target _self', link: { href: 'https://example.org/', target: '_self' }, opened: null },
    { name: 'mailto', link: { href: 'mailto:conservation@musee.fr', target: '_blank' }, opened: 'mailto:conservation@musee.fr' },
    { name: 'tel', link: { href: 'tel:+33123456789', target: '_blank' }, opened: 'tel:+33123456789' },
    { name: 'ftp scheme', link: { href: 'ftp://example.org/', target: '_blank' }, opened: null },
    { name: 'javascript scheme', link: { href: 'javascript:void(0)', target: '_blank' }, opened: null },
    { name: 'no address', link: { target: '_blank' }, opened: null },
    {
      name: 'address sent as parsed (scheme and host lower case, space encoded)',
      link: { href: 'HTTPS://Example.ORG/a b', target: '_blank' },
      opened: 'https://example.org/a%20b',
    },
  ];

  it.each(cases)('$name', ({ link, click, opened }) => {
    const prevented = clickLink(link, click);
    expect(openedUrls()).toEqual(opened ? [opened] : []);
    expect(prevented).toBe(opened !== null);
  });

  it('leaves a link whose own handler prevented the default action to that handler', () => {
    clickLink({ href: '#', target: '_blank' }, {}, (e) => e.preventDefault());
    clickLink({ href: 'https://example.org/', target: '_blank' }, {}, (e) => e.preventDefault());
    expect(openedUrls()).toEqual([]);
  });

  it('ignores a refusal of the opener (no unhandled rejection)', async () => {
    // A plain handler: a spy would itself handle the promise it returns.
    const handlers = (window as unknown as { webkit: { messageHandlers: Record<string, Handler> } }).webkit
      .messageHandlers;
    const sent: string[] = [];
    handlers.quorvale = {
      postMessage: (message) => {
        sent.push(message);
        return Promise.reject(new Error('Not allowed to open url https://example.org/'));
      },
    };
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      expect(clickLink(blank)).toBe(true);
      await sleep(50);
    } finally {
      process.off('unhandledRejection', unhandled);
      handlers.quorvale = { postMessage };
    }
    expect(sent).toHaveLength(1);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
