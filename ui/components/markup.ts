// Server texts may carry HTML markup and entities; the page shows them as plain text.
import { unescapedText } from '../client/readers';
import { cleanText, trimmed } from '../client/text';
import { attributeLabel } from '../model/labels';

export interface AttrLine {
  /** Caption of the sub-field; absent for the attribute's own value. */
  sub?: string;
  text: string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function asText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** The lines that show one attribute's display values. */
export function attrLines(values: readonly unknown[], code: string): AttrLine[] {
  const lines: AttrLine[] = [];
  for (const value of values) {
    if (typeof value === 'string') {
      const text = cleanText(value);
      if (text !== '') lines.push({ text });
    } else if (isRecord(value)) {
      for (const [name, member] of Object.entries(value)) {
        if (name.endsWith('_sort_') || name.endsWith('_sort')) continue;
        const text = cleanText(asText(member));
        if (text === '') continue;
        lines.push(name === code ? { text } : { sub: attributeLabel(name), text });
      }
    }
  }
  return lines;
}

/**
 * The value of a read-only leaf: taken from the record's display attributes, the first
 * non-blank value of the group (its member `leafCode` for a record value), tags removed.
 */
export function readonlyValue(
  attributes: Record<string, readonly unknown[]> | undefined,
  groupCode: string,
  leafCode: string,
): string {
  const values = attributes?.[groupCode] ?? [];
  for (const value of values) {
    const candidate = isRecord(value) ? value[leafCode] : value;
    if (candidate === undefined || candidate === null) continue;
    const text = String(candidate);
    if (trimmed(text) === '') continue;
    // Tags removed first: a "<" the server stored escaped is then shown as text, never as markup.
    return trimmed(unescapedText(text.replace(/<[^>]*>/g, '')));
  }
  return '';
}
