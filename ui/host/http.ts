// HTTP service of the host: an ordinary request in one call (`fetch_whole`), or
// start, send, read the body chunk by chunk (the streaming operations).
import { base64ToBytes, bytesToBase64, HostError, invoke } from './bridge';

export interface HttpRequest {
  method: string;
  url: string;
  /** Header pairs, names in lower case. */
  headers?: [string, string][];
  body?: Uint8Array;
  /** The one-call request can be stopped, with every other under the same key, by `stopRequests`. */
  cancelKey?: string | undefined;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

interface SendReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface WholeReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** Base64 of the whole body. */
  body: string;
}

function requestArgs(request: HttpRequest): Record<string, unknown> {
  return {
    method: request.method,
    url: request.url,
    headers: request.headers ?? [],
    body: request.body && request.body.length > 0 ? bytesToBase64(request.body) : null,
  };
}

/** Sends one request through the host and gets its whole body, in one bridge round trip. */
export async function httpRequest(request: HttpRequest): Promise<HttpResponse> {
  const args = requestArgs(request);
  if (request.cancelKey !== undefined) args.cancelKey = request.cancelKey;
  const reply = await invoke<WholeReply>('http', 'fetch_whole', args);
  return { status: reply.status, statusText: reply.statusText, url: reply.url, headers: reply.headers, body: base64ToBytes(reply.body) };
}

/** The same through the streaming operations: the body read chunk by chunk. */
export async function httpRequestStreamed(request: HttpRequest): Promise<HttpResponse> {
  const rid = await invoke<number>('http', 'fetch', requestArgs(request));
  const reply = await invoke<SendReply>('http', 'fetch_send', { rid });
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const chunk = base64ToBytes(await invoke<string>('http', 'fetch_read_body', { rid: reply.rid }));
    // Every answer carries the end marker; one without it would never end the loop.
    if (chunk.length === 0) throw new HostError(`request or response body error for url (${reply.url.split(/[?#]/)[0]})`, 'transport');
    // The last byte of every answer is the end marker: 1 once the body is exhausted.
    const done = chunk[chunk.length - 1] === 1;
    const data = chunk.subarray(0, chunk.length - 1);
    if (data.length > 0) {
      chunks.push(data);
      total += data.length;
    }
    if (done) break;
  }
  const body = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    body.set(c, at);
    at += c.length;
  }
  return { status: reply.status, statusText: reply.statusText, url: reply.url, headers: reply.headers, body };
}

export async function cancelRequest(rid: number): Promise<void> {
  await invoke('http', 'fetch_cancel', { rid });
}

export async function cancelBody(rid: number): Promise<void> {
  await invoke('http', 'fetch_cancel_body', { rid });
}

/**
 * Stops every one-call request sent under the key (they fail with "requête
 * annulée"), and those that reach the host with it later.
 */
export async function stopRequests(cancelKey: string): Promise<void> {
  await invoke('http', 'fetch_whole_cancel', { cancelKey });
}
