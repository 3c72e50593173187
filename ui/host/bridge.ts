// The page's only road to the host. Every host service is reached through
// `invoke`; the transport is the web view's script-message channel in the
// program, and a Node implementation in the page's tests.

export type Transport = (service: string, operation: string, args: Record<string, unknown>) => Promise<unknown>;

interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyingHandler | undefined> };
  }
}

/** Name of the script-message handler the host registers. */
export const bridgeHandlerName = 'quorvale';

function webViewTransport(service: string, operation: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.[bridgeHandlerName] : undefined;
  if (!handler) return Promise.reject(new Error('Hôte indisponible : la page ne tourne pas dans Quorvale.'));
  // One JSON text per call each way: serialised once here, parsed once by the
  // host; the answer comes back as JSON text too, parsed once here.
  return handler.postMessage(JSON.stringify({ service, operation, args })).then((answer) => JSON.parse(String(answer)) as unknown);
}

let transport: Transport = webViewTransport;

/** Replaces the transport (tests only). Returns the previous one. */
export function setTransport(next: Transport): Transport {
  const previous = transport;
  transport = next;
  return previous;
}

/** Calls `operation` of `service` on the host; rejects with the host's error text as an Error. */
export async function invoke<T>(service: string, operation: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport(service, operation, args)) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

/** Bytes travel over the bridge as Base64 text. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
