// HTTP service of the host: start, send, read the body chunk by chunk.
import { base64ToBytes, bytesToBase64, invoke } from './bridge';

export interface HttpRequest {
  method: string;
  url: string;
  /** Header pairs, names in lower case. */
  headers?: [string, string][];
  body?: Uint8Array;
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

/** Sends one request through the host and reads its whole body. */
export async function httpRequest(request: HttpRequest): Promise<HttpResponse> {
  const rid = await invoke<number>('http', 'fetch', {
    method: request.method,
    url: request.url,
    headers: request.headers ?? [],
    body: request.body && request.body.length > 0 ? bytesToBase64(request.body) : null,
  });
  const reply = await invoke<SendReply>('http', 'fetch_send', { rid });
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const chunk = base64ToBytes(await invoke<string>('http', 'fetch_read_body', { rid: reply.rid }));
    // Every answer carries the end marker; one without it would never end the loop.
    if (chunk.length === 0) throw new Error(`request or response body error for url (${reply.url.split(/[?#]/)[0]})`);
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
