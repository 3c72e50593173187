// Small text helpers of every layer.

// White space as the connection settings and the attribute readers understand it:
// tab, line feed, vertical tab, form feed, carriage return, every Unicode Zs
// character, U+2028, U+2029 and U+FEFF. U+0085 (next line) is deliberately not
// part of it; written out here rather than left to String.prototype.trim, whose
// set follows the engine's Unicode version.
const edges = /^[\t\n\v\f\r\p{Zs}\u2028\u2029\uFEFF]+|[\t\n\v\f\r\p{Zs}\u2028\u2029\uFEFF]+$/gu;

/** The text without white space at either end. */
export function trimmed(text: string): string {
  return text.replace(edges, '');
}

/** Markup cleaning of a server text, in a fixed order: "&amp;" is decoded last, once. */
export function cleanText(text: string): string {
  const cleaned = text
    .replace(/<br\s*\/?>/gi, ' ')
    .replace(/<[^>]+>/g, '')
    .replace(/&nbsp;/gi, ' ')
    .replace(/&gt;/gi, '›')
    .replace(/&lt;/gi, '‹')
    .replace(/&#0?39;/g, "'")
    .replace(/&quot;/gi, '"')
    .replace(/&amp;/gi, '&');
  return trimmed(cleaned);
}

/** The text without every "/" at its end. */
export function trimTrailingSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === '/') end--;
  return text.slice(0, end);
}
