// Date values the way Providence keeps them: a display text ("12 Avril 2019")
// and a sortable range ("2019.04120000000000000000/2019.04122359590000000000").
// Each end is the year, a point, month, day, time (hhmmss), a circa flag and
// nine zeros. A qualifier is kept in the display text: "vers 2009" sets the
// circa flag on both ends, "avant 1900" opens the start and "après 2020" the
// end (year ±2000000000).

export interface StoredDate {
  display: string;
  sort: string | null;
}

interface Point {
  year: number;
  month?: number;
  day?: number;
}

const monthNames = [
  'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin',
  'Juillet', 'Août', 'Septembre', 'Octobre', 'Novembre', 'Décembre',
];

function fold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

const foldedMonths = monthNames.map(fold);

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function valid(p: Point): boolean {
  if (p.year < 1 || p.year > 9999) return false;
  if (p.month === undefined) return p.day === undefined;
  if (p.month < 1 || p.month > 12) return false;
  if (p.day === undefined) return true;
  return p.day >= 1 && p.day <= daysInMonth(p.year, p.month);
}

function parsePoint(raw: string): Point | null {
  const text = raw.trim();
  let m: RegExpMatchArray | null;
  let p: Point | null = null;
  if ((m = text.match(/^(\d{1,2})\/(\d{1,2})\/(\d{4})$/))) p = { day: +m[1]!, month: +m[2]!, year: +m[3]! };
  else if ((m = text.match(/^(\d{1,2})\/(\d{4})$/))) p = { month: +m[1]!, year: +m[2]! };
  else if ((m = text.match(/^(\d{4})$/))) p = { year: +m[1]! };
  else if ((m = text.match(/^(\d{4})-(\d{2})-(\d{2})$/))) p = { year: +m[1]!, month: +m[2]!, day: +m[3]! };
  else if ((m = text.match(/^(?:(\d{1,2})(?:er)?\s+)?(\p{L}+)\s+(\d{4})$/u))) {
    const month = foldedMonths.indexOf(fold(m[2]!)) + 1;
    if (month === 0) return null;
    p = m[1] === undefined ? { month, year: +m[3]! } : { day: +m[1], month, year: +m[3]! };
  }
  return p && valid(p) ? p : null;
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, '0');
}

function sortForm(p: Point, end: boolean, circa = false): string {
  const month = p.month ?? (end ? 12 : 1);
  const day = p.day ?? (end ? daysInMonth(p.year, month) : 1);
  const time = end ? '235959' : '000000';
  return `${p.year}.${pad(month, 2)}${pad(day, 2)}${time}${circa ? '1' : '0'}000000000`;
}

const openStart = '-2000000000.01010000000000000000';
const openEnd = '2000000000.12312359590000000000';

function displayForm(p: Point): string {
  if (p.month === undefined) return String(p.year);
  const month = monthNames[p.month - 1]!;
  return p.day === undefined ? `${month} ${p.year}` : `${p.day} ${month} ${p.year}`;
}

function qualified(qualifier: string, rest: string): StoredDate | null {
  const p = parsePoint(rest);
  if (!p) return null;
  switch (fold(qualifier)) {
    case 'vers':
      return { display: `vers ${displayForm(p)}`, sort: `${sortForm(p, false, true)}/${sortForm(p, true, true)}` };
    case 'avant':
      return { display: `avant ${displayForm(p)}`, sort: `${openStart}/${sortForm(p, true)}` };
    default:
      return { display: `après ${displayForm(p)}`, sort: `${sortForm(p, false)}/${openEnd}` };
  }
}

/** Parses a written date: DD/MM/YYYY, MM/YYYY, YYYY, YYYY-MM-DD, "12 avril 2019",
 *  two of them joined by " - ", " – " or " au ", or one of them after "vers",
 *  "avant" or "après". Empty text clears the date; anything else is invalid
 *  (null). */
export function parseDate(value: string): StoredDate | null {
  const text = value.trim();
  if (text === '') return { display: '', sort: null };
  const qualifier = /^(vers|avant|apr[eè]s)\s+(.+)$/iu.exec(text);
  if (qualifier) return qualified(qualifier[1]!, qualifier[2]!);
  const parts = text.split(/\s+(?:-|–|au)\s+/);
  if (parts.length > 2) return null;
  const start = parsePoint(parts[0]!);
  if (!start) return null;
  if (parts.length === 1) return { display: displayForm(start), sort: `${sortForm(start, false)}/${sortForm(start, true)}` };
  const end = parsePoint(parts[1]!);
  if (!end || sortForm(end, true) < sortForm(start, false)) return null;
  return {
    display: `${displayForm(start)} - ${displayForm(end)}`,
    sort: `${sortForm(start, false)}/${sortForm(end, true)}`,
  };
}
