// The occurrence search's query as a Providence server reads it, for what the
// client asks: the type clause, alone or joined by "AND" to a modification
// clause `modified:"après <date>"`. The date is read in the server's own clock
// and time zone: "AAAA-MM-JJ" and "JJ/MM/AAAA" from the start of that day,
// "JJ/MM/AAAA HH:MM" from that minute. As on a real server, a date clause it
// cannot read is ignored (every record of the type is found), and the English
// "after" finds nothing on a French-speaking server.

/** The sample server's clock: Tahiti's (UTC−10), so that a client mixing up UTC and the server's day shows. */
export const defaultUtcOffsetMinutes = -600;

/** What a modification clause asks for. */
export type ModifiedFilter =
  | { kind: 'since'; at: number }
  | { kind: 'nothing' }
  | { kind: 'ignored' };

export interface OccurrenceQuery {
  typeCode?: string;
  modified?: ModifiedFilter;
  /** A clause of no known form: nothing is found. */
  unknown: boolean;
}

function validDay(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** The instant (UTC milliseconds) of a wall-clock time read in a clock `offsetMinutes` from UTC. */
function serverInstant(offsetMinutes: number, year: number, month: number, day: number, hour = 0, minute = 0): number {
  return Date.UTC(year, month - 1, day, hour, minute) - offsetMinutes * 60_000;
}

function parseServerDate(text: string, offsetMinutes: number): number | undefined {
  let m: RegExpMatchArray | null;
  let parts: [number, number, number, number?, number?] | undefined;
  if ((m = text.match(/^(\d{4})-(\d{2})-(\d{2})$/))) parts = [+m[1]!, +m[2]!, +m[3]!];
  else if ((m = text.match(/^(\d{1,2})\/(\d{1,2})\/(\d{4})$/))) parts = [+m[3]!, +m[2]!, +m[1]!];
  else if ((m = text.match(/^(\d{1,2})\/(\d{1,2})\/(\d{4})\s+(\d{1,2}):(\d{2})$/))) parts = [+m[3]!, +m[2]!, +m[1]!, +m[4]!, +m[5]!];
  if (!parts) return undefined;
  const [year, month, day, hour = 0, minute = 0] = parts;
  if (!validDay(year, month, day) || hour > 23 || minute > 59) return undefined;
  return serverInstant(offsetMinutes, year, month, day, hour, minute);
}

/** Reads the quoted value of a `modified:` clause. */
export function modifiedFilter(value: string, offsetMinutes: number): ModifiedFilter {
  const text = value.trim();
  if (/^after\b/i.test(text)) return { kind: 'nothing' };
  const m = /^apr[eè]s\s+(.+)$/iu.exec(text);
  const at = m ? parseServerDate(m[1]!.trim(), offsetMinutes) : undefined;
  return at === undefined ? { kind: 'ignored' } : { kind: 'since', at };
}

/** Splits the query into its clauses, joined by "AND". */
export function parseOccurrenceQuery(q: string, offsetMinutes: number): OccurrenceQuery {
  const query: OccurrenceQuery = { unknown: false };
  for (const clause of q.trim().split(/\s+AND\s+/)) {
    let m: RegExpMatchArray | null;
    if ((m = clause.match(/^ca_occurrences\.type_id:(\S+)$/))) query.typeCode = m[1]!;
    else if ((m = clause.match(/^modified:"([^"]*)"$/))) query.modified = modifiedFilter(m[1]!, offsetMinutes);
    else query.unknown = true;
  }
  return query;
}

/** Whether an occurrence modified at `modifiedAt` passes the filter. */
export function passes(filter: ModifiedFilter | undefined, modifiedAt: number): boolean {
  if (!filter || filter.kind === 'ignored') return true;
  return filter.kind === 'since' && modifiedAt >= filter.at;
}
