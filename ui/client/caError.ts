// The error of the web-service client and of the form model: a French message
// for the user, and the HTTP status when the failure is a reply status.

export class CaError extends Error {
  override readonly name = 'CaError';
  /** Present only when the failure is a reply status outside 200–299 (declared, so that no empty member exists otherwise). */
  declare readonly status?: number;
  /** The server's own reasons, when it answered `ok` false with some (each once). */
  declare readonly reasons?: readonly string[];

  constructor(message: string, status?: number, reasons?: readonly string[]) {
    super(message);
    if (status !== undefined) this.status = status;
    if (reasons !== undefined && reasons.length > 0) this.reasons = reasons;
  }
}

export function isCaError(error: unknown): error is CaError {
  return error instanceof CaError;
}

// Failures where no reply came back at all (the host could not send the request,
// the connection broke off, a time limit ran out). Marked where the client sees
// them, from the kind the host gave (only `transport`), so the error objects stay
// as raised.
const transportFailures = new WeakSet<object>();

/** Records that `error` is a transport failure; gives it back. */
export function markTransportFailure<T>(error: T): T {
  if (typeof error === 'object' && error !== null) transportFailures.add(error);
  return error;
}

/** Whether the server was not reached: no reply, as opposed to a refusal or an HTTP status. */
export function isTransportFailure(error: unknown): boolean {
  return typeof error === 'object' && error !== null && transportFailures.has(error);
}
