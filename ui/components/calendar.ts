// Date text of the check form (DD/MM/YYYY) and the month grid of its calendar.
import { trimmed } from '../client/text';

const monthNames = [
  'janvier', 'février', 'mars', 'avril', 'mai', 'juin',
  'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre',
] as const;

/** Monday first. */
export const weekdayLetters = ['L', 'M', 'M', 'J', 'V', 'S', 'D'] as const;

export interface ParsedDate {
  day: number;
  /** 1 to 12 when the text is sensible; ranges are not checked. */
  month: number;
  year: number;
}

export interface MonthShown {
  month: number;
  year: number;
}

/** Reads "D/M/YYYY" at the start of the text; whatever follows is ignored. */
export function parseDate(value: string): ParsedDate | null {
  const match = /^(\d{1,2})\/(\d{1,2})\/(\d{4})/.exec(trimmed(value));
  if (!match) return null;
  return { day: Number(match[1]), month: Number(match[2]), year: Number(match[3]) };
}

/**
 * The month the calendar moves to when opened on a parsed date. A month number outside
 * 1–12 ("5/13/2024") names no month to draw, so the calendar keeps the one it shows.
 */
export function monthOfDate(parsed: ParsedDate | null): MonthShown | null {
  if (!parsed || parsed.month < 1 || parsed.month > 12) return null;
  return { month: parsed.month, year: parsed.year };
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Weekday of the first of the month, Monday 0 … Sunday 6 (proleptic Gregorian, any year). */
export function firstWeekday(year: number, month: number): number {
  // Sakamoto's method gives Sunday 0; shifted so that Monday comes first.
  const offsets = [0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4];
  const y = month < 3 ? year - 1 : year;
  const floorDiv = (a: number, b: number): number => Math.floor(a / b);
  const sunday0 = (((y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + offsets[month - 1] + 1) % 7) + 7) % 7;
  return (sunday0 + 6) % 7;
}

export function previousMonth(shown: MonthShown): MonthShown {
  return shown.month === 1 ? { month: 12, year: shown.year - 1 } : { month: shown.month - 1, year: shown.year };
}

export function nextMonth(shown: MonthShown): MonthShown {
  return shown.month === 12 ? { month: 1, year: shown.year + 1 } : { month: shown.month + 1, year: shown.year };
}

export function calendarTitle(shown: MonthShown): string {
  return `${monthNames[shown.month - 1]} ${shown.year}`;
}

export interface MonthGrid {
  blanks: number;
  days: number[];
  /** The day marked as chosen, or null when the parsed date is in another month. */
  selected: number | null;
}

export function monthGrid(shown: MonthShown, parsed: ParsedDate | null): MonthGrid {
  const count = daysInMonth(shown.year, shown.month);
  const days = Array.from({ length: count }, (_, i) => i + 1);
  const selected =
    parsed && parsed.month === shown.month && parsed.year === shown.year && days.includes(parsed.day)
      ? parsed.day
      : null;
  return { blanks: firstWeekday(shown.year, shown.month), days, selected };
}

const twoDigits = (n: number): string => String(n).padStart(2, '0');

/** Text written when a day is picked: DD/MM/YYYY, the year unpadded. */
export function pickedDateText(day: number, shown: MonthShown): string {
  return `${twoDigits(day)}/${twoDigits(shown.month)}/${shown.year}`;
}

/** A day in words, as a screen reader says it: "1er avril 2018", "2 avril 2018". */
export function dayInWords(day: number, shown: MonthShown): string {
  return `${day === 1 ? '1er' : day} ${monthNames[shown.month - 1]} ${shown.year}`;
}

export interface DayShown {
  day: number;
  shown: MonthShown;
}

/** The day `delta` days away, into the next or previous months as needed. */
export function moveDays(from: DayShown, delta: number): DayShown {
  let { day, shown } = from;
  day += delta;
  while (day < 1) {
    shown = previousMonth(shown);
    day += daysInMonth(shown.year, shown.month);
  }
  while (day > daysInMonth(shown.year, shown.month)) {
    day -= daysInMonth(shown.year, shown.month);
    shown = nextMonth(shown);
  }
  return { day, shown };
}

/** The same day of the previous or next month, or that month's last day when it is shorter. */
export function moveMonths(from: DayShown, delta: -1 | 1): DayShown {
  const shown = delta < 0 ? previousMonth(from.shown) : nextMonth(from.shown);
  return { day: Math.min(from.day, daysInMonth(shown.year, shown.month)), shown };
}
