// Outside addresses (reference pages, the server's editor): opened in the
// system browser through the host, else in a new window of the web view.
import { openUrl } from '../host/opener';

export type WindowOpener = (url: string, target: string) => unknown;

/** Hands the address to the host; a refusal falls back to a new window of the web view, silently. */
export async function openHelpLink(url: string, fallback: WindowOpener = (u, t) => window.open(u, t)): Promise<void> {
  try {
    await openUrl(url);
  } catch {
    fallback(url, '_blank');
  }
}
