// Dates of the check form: display text from the server's sortable form, and
// the check of what the form is about to send.
import { trimmed } from '../client/text';

function formatSortPiece(piece: string): string {
  const firstPoint = piece.indexOf('.');
  const year = firstPoint < 0 ? piece : piece.slice(0, firstPoint);
  if (year === '') return '';
  let fraction = '';
  if (firstPoint >= 0) {
    const nextPoint = piece.indexOf('.', firstPoint + 1);
    fraction = piece.slice(firstPoint + 1, nextPoint < 0 ? undefined : nextPoint);
  }
  const month = fraction.slice(0, 2);
  const day = fraction.slice(2, 4);
  if (month === '' || month === '00') return year;
  if (day === '' || day === '00') return `${month}/${year}`;
  return `${day}/${month}/${year}`;
}

/** "2024.0312" → "12/03/2024"; a range "a/b" → "start - end" when the ends differ. */
export function formatSortDate(text: string): string {
  const pieces = text.split('/');
  const start = formatSortPiece(pieces[0] ?? '');
  const end = pieces.length > 1 ? formatSortPiece(pieces[1]!) : '';
  return end !== '' && end !== start ? `${start} - ${end}` : start;
}

const monthWords = [
  'janvier', 'fevrier', 'mars', 'avril', 'mai', 'juin', 'juillet', 'aout', 'septembre', 'octobre', 'novembre', 'decembre',
];

function folded(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** One end of a sortable date is open ("avant", "après") or approximate ("vers"). */
function isQualifiedSortPiece(piece: string): boolean {
  const point = piece.indexOf('.');
  const year = Number(point < 0 ? piece : piece.slice(0, point));
  if (Math.abs(year) >= 1e9) return true;
  // After the point: month, day, time (hhmmss), then the circa flag.
  return point >= 0 && piece.charAt(point + 1 + 10) === '1';
}

/** The server's text says more than a day, a month and a year: "vers", "avant", a century, a "?"… */
function hasQualifierText(text: string): boolean {
  const rest = folded(text)
    .replace(/\p{L}+/gu, (word) => (monthWords.includes(word) || word === 'er' ? '' : word))
    .replace(/[\d\s/.\-–]/g, '');
  return rest !== '';
}

/**
 * What a date leaf shows: the day/month/year form of the sortable date, or the
 * server's own text when that form would drop something — a qualifier such as
 * "vers", "avant" or "après", the circa flag, an open end.
 */
export function shownDate(serverText: string, sort: string): string {
  if (sort === '') return '';
  const text = trimmed(serverText);
  if (text !== '' && (sort.split('/').slice(0, 2).some(isQualifiedSortPiece) || hasQualifierText(text))) {
    return withFirstOfMonth(text);
  }
  return formatSortDate(sort);
}

const firstOfMonth =
  /(^|[^\d])1(?:er)? (janvier|février|fevrier|mars|avril|mai|juin|juillet|août|aout|septembre|octobre|novembre|décembre|decembre)(?![\p{L}])/giu;

/** A date in words names the first of a month "1er": "vers le 1 avril 2017" → "vers le 1er avril 2017". */
function withFirstOfMonth(text: string): string {
  return text.replace(firstOfMonth, (_match, before: string, month: string) => `${before}1er ${month}`);
}

function daysInMonth(month: number, year: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Why a date the form is about to send would be refused. */
export type DateProblem =
  /** Not in a form the form writes: the expected format is what helps. */
  | { kind: 'format' }
  /** In the right form, but no such day or month: `part` as typed. */
  | { kind: 'impossible'; part: string; monthOnly: boolean };

function partProblem(part: string): DateProblem | undefined {
  const full = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(part);
  if (full) {
    const day = Number(full[1]);
    const month = Number(full[2]);
    const real = month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(month, Number(full[3]));
    return real ? undefined : { kind: 'impossible', part, monthOnly: false };
  }
  const monthYear = /^(\d{1,2})\/(\d{4})$/.exec(part);
  if (monthYear) {
    const month = Number(monthYear[1]);
    return month >= 1 && month <= 12 ? undefined : { kind: 'impossible', part, monthOnly: true };
  }
  return /^\d{4}$/.test(part) ? undefined : { kind: 'format' };
}

/**
 * What is wrong with a date the form is about to send, or undefined when it is
 * what the form itself produces: empty, DD/MM/YYYY (a real day of a real
 * month), MM/YYYY, YYYY, or two of those joined by " - ". A wrong form wins
 * over an impossible day: the format is then what the user needs to know.
 */
export function dateProblem(text: string): DateProblem | undefined {
  if (text === '') return undefined;
  const parts = text.split(' - ');
  if (parts.length > 2) return { kind: 'format' };
  const problems = parts.map(partProblem).filter((problem) => problem !== undefined);
  return problems.find((problem) => problem.kind === 'format') ?? problems[0];
}

/** The message shown next to the date's field. */
export function dateProblemText(problem: DateProblem): string {
  if (problem.kind === 'format') return 'Date non reconnue : format attendu JJ/MM/AAAA.';
  return problem.monthOnly ? `Le mois ${problem.part} n'existe pas.` : `Le ${problem.part} n'existe pas.`;
}

/** The same cause inside the save bar's sentence ("Date invalide : <label> (<cause>)."). */
export function dateProblemBrief(problem: DateProblem): string {
  if (problem.kind === 'format') return 'format attendu JJ/MM/AAAA';
  return problem.monthOnly ? `le mois ${problem.part} n'existe pas` : `le ${problem.part} n'existe pas`;
}

/** True for what the form itself produces (see `dateProblem`). The server refuses anything else only after it has already cleared the attribute. */
export function isValidFormDate(text: string): boolean {
  return dateProblem(text) === undefined;
}
