// The page's only road to the host. Every host service is reached through
// `invoke`; the transport is the web view's script-message channel in the
// program, and a Node implementation in the page's tests.

export type Transport = (service: string, operation: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * What kind of failure the host met, chosen by the host where the failure was
 * made: `transport` (no reply: not sent, connection or name lookup failed,
 * broke off, time limit), `cancelled` (stopped by the page), `refused`
 * (permission set or a service's scope), `argument`, `store` (a data file or a
 * refused value), `unavailable` (no keyring, the run ending), `system` (the
 * desktop failed the operation), `internal` (anything the host did not foresee).
 */
export type HostErrorKind = 'transport' | 'cancelled' | 'refused' | 'argument' | 'store' | 'unavailable' | 'system' | 'internal';

const hostErrorKinds: ReadonlySet<string> = new Set<HostErrorKind>([
  'transport',
  'cancelled',
  'refused',
  'argument',
  'store',
  'unavailable',
  'system',
  'internal',
]);

/**
 * A host operation's failure: `message` is the host's text alone, as the user
 * and the client's messages show it. The name stays "Error", so the text is
 * shown as it stands wherever an error's kind of object would be named.
 */
export class HostError extends Error {
  readonly kind: HostErrorKind;

  constructor(message: string, kind: HostErrorKind) {
    super(message);
    this.kind = kind;
  }
}

export function isHostError(error: unknown): error is HostError {
  return error instanceof HostError;
}

/**
 * Reads a rejection of the host: its text is `{"kind": K, "message": M}`. A
 * text in any other form (a failure of the web view itself) is kept whole as
 * an `internal` failure, and so is an envelope naming a kind this page does not know.
 */
export function hostErrorFrom(reason: unknown): HostError {
  if (reason instanceof HostError) return reason;
  const text = reason instanceof Error ? reason.message : String(reason);
  if (text.startsWith('{')) {
    try {
      const envelope = JSON.parse(text) as unknown;
      if (typeof envelope === 'object' && envelope !== null && 'kind' in envelope && 'message' in envelope) {
        const { kind, message } = envelope;
        if (typeof message === 'string') {
          return new HostError(message, typeof kind === 'string' && hostErrorKinds.has(kind) ? (kind as HostErrorKind) : 'internal');
        }
      }
    } catch {
      // Not an envelope: the text is kept as it came.
    }
  }
  return new HostError(text, 'internal');
}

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
  if (!handler) return Promise.reject(new HostError('Hôte indisponible : la page ne tourne pas dans Quorvale.', 'unavailable'));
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

/** Calls `operation` of `service` on the host; rejects with a `HostError`: the host's text and its kind. */
export async function invoke<T>(service: string, operation: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport(service, operation, args)) as T;
  } catch (e) {
    throw hostErrorFrom(e);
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
