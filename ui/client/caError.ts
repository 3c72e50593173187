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
