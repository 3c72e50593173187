// The set of changed field groups of the check-record form, and what a finished save keeps.
import type { FormModel } from '../formModel';

/** Adds a code once; a code already present keeps its place. */
export function markDirty(dirty: string[], code: string): void {
  if (!dirty.includes(code)) dirty.push(code);
}

/**
 * After a successful save the model is rebuilt from the server's values. Groups the user
 * changed while the save was in flight keep the user's values and stay dirty, so nothing
 * typed meanwhile is silently replaced. Returns the codes that remain dirty.
 */
export function keepEditsMadeDuringSave(rebuilt: FormModel, current: FormModel, changedDuringSave: readonly string[]): string[] {
  const kept: string[] = [];
  for (const code of changedDuringSave) {
    const values = current[code];
    if (values === undefined) continue;
    rebuilt[code] = { ...values };
    kept.push(code);
  }
  return kept;
}

/** Replaces the contents of the model the form is bound to, keeping the same object. */
export function replaceModel(target: FormModel, source: FormModel): void {
  for (const code of Object.keys(target)) delete target[code];
  for (const [code, values] of Object.entries(source)) target[code] = { ...values };
}
