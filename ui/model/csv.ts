// CSV text for French spreadsheets: UTF-8 with a byte-order mark (so accents
// open right), ";" between fields (the comma is the decimal separator), CRLF
// line ends, and fields quoted as RFC 4180 says.

const byteOrderMark = '\uFEFF';
const needsQuotes = /[;"\r\n]/;
// A spreadsheet runs a cell starting with one of these as a formula.
const formulaStart = /^[=+\-@\t\r]/;

/** One field: a formula-like value gets a leading apostrophe, then quotes where needed. */
export function csvField(value: string): string {
  const safe = formulaStart.test(value) ? `'${value}` : value;
  return needsQuotes.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/** The whole file: byte-order mark, the header row, the rows, each line ended by CRLF. */
export function csvDocument(header: readonly string[], rows: readonly (readonly string[])[]): string {
  const lines = [header, ...rows].map((row) => `${row.map(csvField).join(';')}\r\n`);
  return byteOrderMark + lines.join('');
}
