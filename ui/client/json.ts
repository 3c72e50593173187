// Small rules for reading the server's JSON replies, shared by the readers and
// the web-service client.

/** A JSON object or array: something with members. */
export type Container = { readonly [key: string]: unknown } | readonly unknown[];

export function isContainer(value: unknown): value is Container {
  return typeof value === 'object' && value !== null;
}

/** The server's truth rule: every JSON value but false, null, 0 and "" (and an absent member) is true. */
export function isTrue(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== '';
}

/** Absent (undefined) or null. */
export function isMissing(value: unknown): value is null | undefined {
  return value === undefined || value === null;
}

/** A member of an object or array; undefined when the holder has no members or lacks it. */
export function member(holder: unknown, name: string): unknown {
  if (!isContainer(holder) || !Object.hasOwn(holder, name)) return undefined;
  return (holder as { readonly [key: string]: unknown })[name];
}

/** The first of `names` whose member is neither absent nor null. */
export function firstPresent(holder: unknown, names: readonly string[]): unknown {
  for (const name of names) {
    const value = member(holder, name);
    if (!isMissing(value)) return value;
  }
  return undefined;
}

/** Text form: a text as is, a number in its shortest decimal form, other values as JSON text. */
export function textForm(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (value === undefined) return '';
  return JSON.stringify(value);
}

const decimal = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** A number, or a text holding a decimal number; anything else is not-a-number. */
export function numberFrom(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') {
    const text = value.trim();
    return decimal.test(text) ? Number(text) : Number.NaN;
  }
  return Number.NaN;
}

// An array index: decimal form, no sign, no leading zero, 0 ≤ n ≤ 2^32 − 2.
function isArrayIndex(name: string): boolean {
  if (!/^(0|[1-9]\d{0,9})$/.test(name)) return false;
  return Number(name) <= 4294967294;
}

/**
 * The order in which members are visited: array-index names first, ascending,
 * then the others in reply order. Array elements are visited in index order.
 */
export function memberOrder(value: Container): string[] {
  const names = Object.keys(value);
  if (Array.isArray(value)) return names;
  // Engines already list index-like names first; sorting keeps that a rule of ours.
  const indices = names.filter(isArrayIndex).sort((a, b) => Number(a) - Number(b));
  const others = names.filter((name) => !isArrayIndex(name));
  return [...indices, ...others];
}

/** The members' values in member order; nothing for a value without members. */
export function memberValues(value: unknown): unknown[] {
  if (!isContainer(value)) return [];
  const holder = value as { readonly [key: string]: unknown };
  return memberOrder(value).map((name) => holder[name]);
}

/** Adds an own member, even one named "__proto__", without touching the prototype. */
export function setOwn<T>(target: Record<string, T>, name: string, value: T): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}
