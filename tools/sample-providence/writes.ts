// The attribute write (PUT Item/ca_occurrences) with a real Providence
// server's semantics: every attribute named in `remove_attributes` is removed
// first, then the given values are added. An unknown element or list item is
// accepted and silently dropped. An invalid date refuses the write with
// `errors` — after the removals already happened, so the refused write still
// loses the values that were removed.
import { occurrenceElements } from './elements';
import { alterText, type Fault } from './faults';
import type { AttributeValue, Museum, Occurrence, SubValue } from './types';
import { normalizeValue } from './values';

export interface WriteResult {
  ok: boolean;
  errors?: string[];
}

function listed(codes: string[] | undefined, code: string, subCode?: string): boolean {
  return codes !== undefined && (codes.includes(code) || (subCode !== undefined && codes.includes(subCode)));
}

/** Applies the fault's alterations and drops to one value about to be stored;
 *  null when the whole attribute is dropped. */
function tamper(code: string, subs: Record<string, SubValue>, fault: Fault | undefined): Record<string, SubValue> | null {
  if (!fault) return subs;
  if (listed(fault.drop, code)) return null;
  const out: Record<string, SubValue> = { ...subs };
  for (const [sub, value] of Object.entries(subs)) {
    if (sub.endsWith('_sort_')) continue;
    const isDate = `${sub}_sort_` in subs;
    if (listed(fault.drop, code, sub)) {
      out[sub] = isDate ? '' : null;
      if (isDate) out[`${sub}_sort_`] = null;
    } else if (fault.alter && listed(fault.alter.codes, code, sub) && typeof value === 'string') {
      out[sub] = alterText(value, fault.alter);
    } else if (fault.alter && listed(fault.alter.codes, code, sub) && typeof value === 'number') {
      // A list item: "replace" with a number stores that item instead; any other text is stored as text.
      const altered = alterText(String(value), fault.alter);
      out[sub] = /^\d+$/.test(altered) ? Number(altered) : altered;
    }
  }
  return out;
}

export function applyWrite(museum: Museum, occ: Occurrence, body: unknown, fault?: Fault): WriteResult {
  const request = body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const remove = Array.isArray(request.remove_attributes) ? request.remove_attributes.filter((c): c is string => typeof c === 'string') : [];
  const refusing = fault?.refuse !== undefined;
  if (!(refusing && fault?.refuseKeepsValues) && remove.length > 0) {
    for (const code of remove) delete occ.attributes[code];
    occ.modifiedAt = Date.now();
  }
  if (refusing) return { ok: false, errors: fault!.refuse! };

  const attributes = request.attributes !== null && typeof request.attributes === 'object' && !Array.isArray(request.attributes)
    ? (request.attributes as Record<string, unknown>)
    : {};
  const additions: [string, AttributeValue][] = [];
  const errors: string[] = [];
  for (const [code, given] of Object.entries(attributes)) {
    const element = occurrenceElements.get(code);
    if (!element) continue;
    const values = Array.isArray(given) ? given : [given];
    for (const input of values) {
      const n = normalizeValue(element, museum.lists, input);
      if (n.kind === 'error') errors.push(n.message);
      if (n.kind !== 'value') continue;
      const subs = tamper(code, n.subs, fault);
      if (subs) additions.push([code, { valueId: 0, locale: n.locale, subs }]);
    }
  }
  if (errors.length > 0) return { ok: false, errors };
  for (const [code, value] of additions) {
    value.valueId = museum.nextValueId++;
    (occ.attributes[code] ??= []).push(value);
  }
  if (additions.length > 0) occ.modifiedAt = Date.now();
  return { ok: true };
}
