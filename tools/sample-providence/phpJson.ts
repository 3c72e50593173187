// JSON text as PHP's json_encode writes it by default: every non-ASCII
// character as a \uXXXX escape and "/" as "\/". Clients must read both.

export function phpJson(value: unknown): string {
  return JSON.stringify(value)
    .replace(/\//g, '\\/')
    .replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}
