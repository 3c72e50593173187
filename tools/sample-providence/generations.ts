// The two generations of Providence web services: 1.7 serves them under
// "service.php/", 2.0 under "service.php/json/". A server answers the other
// generation's paths as a stock one does, so that a client must find its root.
import type { EndpointKind } from './faults';

export type ApiGeneration = '1.7' | '2.0';

export const apiGenerations: readonly ApiGeneration[] = ['1.7', '2.0'];

/** The path after "service.php/" without the 2.0 "json/" step, and whether it had it. */
export function splitServicePath(rest: string): { json: boolean; rest: string } {
  const json = /^json\//i.test(rest);
  return { json, rest: json ? rest.slice('json/'.length) : rest };
}

export type WrongRootReply = { status: 404 } | { status: 200; body: unknown };

/**
 * What a server of `generation` answers to a service request on the other
 * generation's root; nothing when the root is its own. A stock 2.0 answers the
 * 1.7 paths with HTTP 200 and `ok` false; a 1.7 server has no "json/" paths.
 */
export function wrongRootReply(generation: ApiGeneration, json: boolean, kind: EndpointKind | undefined): WrongRootReply | undefined {
  if (generation === '1.7') return json ? { status: 404 } : undefined;
  if (json) return undefined;
  const message = kind === 'find' || kind === 'lists' ? 'Invalid controller path' : 'Action is not defined';
  return { status: 200, body: { ok: false, errors: { message, extensions: { category: null }, locations: null } } };
}
