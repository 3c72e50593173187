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
