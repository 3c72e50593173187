// Fault switches: per endpoint kind or per address pattern, a reply status, a
// body that is not JSON, an empty 204, added latency, a refused write, a stored
// value altered or dropped, a reset connection, no answer at all; optionally on the Nth match only.
// Also the generation of web services the server answers as, and whether a
// token used by two requests at once dies (as with Providence's file cache).
import type { ApiGeneration } from './generations';

export type EndpointKind = 'login' | 'find' | 'lists' | 'item' | 'itemEdit' | 'put' | 'object' | 'image';

export const endpointKinds: readonly EndpointKind[] = ['login', 'find', 'lists', 'item', 'itemEdit', 'put', 'object', 'image'];

export interface Alteration {
  /** Attribute codes or sub-element codes whose written text is altered. A list item's id is
   *  altered as its text: "replace" with a number stores that item instead. */
  codes: string[];
  /** "trim": white space removed at both ends; "suffix": `text` (default " (modifié)")
   *  appended; "replace": the value replaced by `text` (default "valeur modifiée"). */
  how: 'trim' | 'suffix' | 'replace';
  text?: string;
}

export interface Fault {
  /** Answer with this status instead (body: `body`, else empty text/html). */
  status?: number;
  /** Answer 200 (or `status`) with this raw body. */
  body?: string;
  contentType?: string;
  /** Answer as a reverse proxy in front of an application that is down: this status
   *  (502, 503 or 504) with the proxy's own HTML page. */
  proxy?: 502 | 503 | 504;
  /** Answer 200 with a body that is not JSON. */
  nonJson?: boolean;
  /** Answer 204 with no body. */
  noContent?: boolean;
  /** Wait this long before answering (on top of the global latency). */
  latencyMs?: number;
  /** Destroy the connection without answering. */
  reset?: boolean;
  /** Accept the request and never answer (until the client leaves or the server closes). */
  hang?: boolean;
  /** Writes: refuse with these `errors`. The listed attributes are still
   *  removed first (as a real server does) unless `refuseKeepsValues` is set. */
  refuse?: string[];
  refuseKeepsValues?: boolean;
  /** Writes: store these attribute or sub-element codes altered. */
  alter?: Alteration;
  /** Writes: do not store these attribute or sub-element codes (accepted, ok true). */
  drop?: string[];
  /** Apply to the Nth matching request only (counted from 1). */
  nth?: number;
}

export type FaultTarget = EndpointKind | RegExp;

export interface FaultRule {
  kind?: EndpointKind;
  path?: RegExp;
  fault: Fault;
  /** Matching requests seen so far. */
  seen: number;
}

export interface FaultSwitches {
  /** Puts a fault on an endpoint kind or on addresses matching a pattern
   *  (path and query, token elided), replacing one on the same target. */
  set(target: FaultTarget, fault: Fault): void;
  /** Removes the fault of one target, or every fault and the added global latency. */
  clear(target?: FaultTarget): void;
  /** Latency added to every request. */
  latency(ms: number): void;
  /** Answers as a server of that generation from now on (until `clear()`). */
  api(generation: ApiGeneration): void;
  /** On: a token that carries a request while another one under it is under way dies, for both and for good (until `clear()`). */
  sharedTokenRace(on: boolean): void;
  /** On: the presence list's values read as the captured server's ("Bien présent", "Bien manquant", "Non vu", "Bien détruit"). */
  capturedPresenceWording(on: boolean): void;
  readonly rules: readonly FaultRule[];
  readonly globalLatencyMs: number;
  readonly apiGeneration: ApiGeneration;
  readonly tokenRace: boolean;
  readonly presenceWording: 'built' | 'captured';
}

function sameTarget(rule: FaultRule, target: FaultTarget): boolean {
  return typeof target === 'string' ? rule.kind === target : rule.path?.source === target.source && rule.path.flags === target.flags;
}

export function createFaults(
  baseLatencyMs = 0,
  baseGeneration: ApiGeneration = '1.7',
  baseTokenRace = false,
  basePresenceCaptured = false,
): FaultSwitches & { match(kind: EndpointKind | undefined, address: string): Fault | undefined } {
  const rules: FaultRule[] = [];
  let globalLatencyMs = baseLatencyMs;
  let apiGeneration = baseGeneration;
  let tokenRace = baseTokenRace;
  let presenceCaptured = basePresenceCaptured;
  return {
    rules,
    get globalLatencyMs() {
      return globalLatencyMs;
    },
    get apiGeneration() {
      return apiGeneration;
    },
    get tokenRace() {
      return tokenRace;
    },
    get presenceWording() {
      return presenceCaptured ? 'captured' : 'built';
    },
    set(target, fault) {
      const at = rules.findIndex((r) => sameTarget(r, target));
      const rule: FaultRule = typeof target === 'string' ? { kind: target, fault, seen: 0 } : { path: target, fault, seen: 0 };
      if (at >= 0) rules[at] = rule;
      else rules.push(rule);
    },
    clear(target) {
      if (target === undefined) {
        rules.length = 0;
        globalLatencyMs = baseLatencyMs;
        apiGeneration = baseGeneration;
        tokenRace = baseTokenRace;
        presenceCaptured = basePresenceCaptured;
        return;
      }
      const at = rules.findIndex((r) => sameTarget(r, target));
      if (at >= 0) rules.splice(at, 1);
    },
    latency(ms) {
      globalLatencyMs = ms;
    },
    api(generation) {
      apiGeneration = generation;
    },
    sharedTokenRace(on) {
      tokenRace = on;
    },
    capturedPresenceWording(on) {
      presenceCaptured = on;
    },
    /** Counts the request against every matching rule; gives the first fault that applies. */
    match(kind, address) {
      let found: Fault | undefined;
      for (const rule of rules) {
        if (rule.path) rule.path.lastIndex = 0;
        const hit = rule.kind !== undefined ? rule.kind === kind : rule.path!.test(address);
        if (!hit) continue;
        rule.seen++;
        if (!found && (rule.fault.nth === undefined || rule.fault.nth === rule.seen)) found = rule.fault;
      }
      return found;
    },
  };
}

/** Applies a write alteration to one text. */
export function alterText(text: string, alteration: Alteration): string {
  switch (alteration.how) {
    case 'trim': return text.trim();
    case 'suffix': return text + (alteration.text ?? ' (modifié)');
    case 'replace': return alteration.text ?? 'valeur modifiée';
  }
}

/** Reads a fault given as JSON over the control endpoint. */
export function faultFromJson(value: unknown): Fault {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error('fault: object expected');
  const v = value as Record<string, unknown>;
  const fault: Fault = {};
  const num = (k: string) => {
    if (v[k] === undefined) return undefined;
    if (typeof v[k] !== 'number' || !Number.isInteger(v[k])) throw new Error(`fault.${k}: integer expected`);
    return v[k] as number;
  };
  const strings = (k: string) => {
    if (v[k] === undefined) return undefined;
    if (!Array.isArray(v[k]) || !(v[k] as unknown[]).every((s) => typeof s === 'string')) throw new Error(`fault.${k}: array of texts expected`);
    return v[k] as string[];
  };
  const status = num('status');
  if (status !== undefined) {
    if (status < 100 || status > 599) throw new Error('fault.status: 100–599 expected');
    fault.status = status;
  }
  const proxy = num('proxy');
  if (proxy !== undefined) {
    if (proxy !== 502 && proxy !== 503 && proxy !== 504) throw new Error('fault.proxy: 502, 503 or 504 expected');
    fault.proxy = proxy;
  }
  if (typeof v.body === 'string') fault.body = v.body;
  if (typeof v.contentType === 'string') fault.contentType = v.contentType;
  if (v.nonJson === true) fault.nonJson = true;
  if (v.noContent === true) fault.noContent = true;
  if (v.reset === true) fault.reset = true;
  if (v.hang === true) fault.hang = true;
  if (v.refuseKeepsValues === true) fault.refuseKeepsValues = true;
  const latencyMs = num('latencyMs');
  if (latencyMs !== undefined) fault.latencyMs = latencyMs;
  const nth = num('nth');
  if (nth !== undefined) fault.nth = nth;
  const refuse = strings('refuse');
  if (refuse) fault.refuse = refuse;
  const drop = strings('drop');
  if (drop) fault.drop = drop;
  if (v.alter !== undefined) {
    const a = v.alter as Record<string, unknown>;
    const codes = a?.codes;
    if (!Array.isArray(codes) || !codes.every((c) => typeof c === 'string')) throw new Error('fault.alter.codes: array of texts expected');
    if (a.how !== 'trim' && a.how !== 'suffix' && a.how !== 'replace') throw new Error('fault.alter.how: trim, suffix or replace expected');
    fault.alter = { codes: codes as string[], how: a.how };
    if (typeof a.text === 'string') fault.alter.text = a.text;
  }
  return fault;
}
