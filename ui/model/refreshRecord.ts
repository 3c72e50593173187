// What "data.json" keeps about the refresh its campaigns come from (key
// "lastRefresh", which versions without it leave alone): which server and
// user, when it began, whether it was full, and when the last full one began.
// It decides whether the next refresh may read only what changed since.
import type { ConnectionSettings } from '../client/records';
import { trimTrailingSlashes } from '../client/text';

export type RefreshKind = 'full' | 'incremental';

export interface RefreshRecord {
  /** The server's address without its trailing "/", and the user name. */
  server: string;
  user: string;
  kind: RefreshKind;
  /** The refresh ended with every campaign read and the whole result in the cache. */
  complete: boolean;
  /** When it began, and when the last full one began (ISO 8601, UTC). */
  startedAt: string;
  fullStartedAt: string;
  /** `syncedAt` as it wrote it: another value in the file means another version wrote the campaigns since. */
  endedAt: string;
}

/** A full refresh is done at least this often; in between, refreshes read only what changed. */
export const fullRefreshIntervalMs = 7 * 24 * 3600_000;

const dayMs = 24 * 3600_000;

function isIsoTime(value: unknown): value is string {
  return typeof value === 'string' && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(value) && !Number.isNaN(Date.parse(value));
}

/** The record as read from the file; anything of another shape counts as none. */
export function readRefreshRecord(value: unknown): RefreshRecord | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.server !== 'string' || typeof r.user !== 'string' || (r.kind !== 'full' && r.kind !== 'incremental')) return null;
  if (typeof r.complete !== 'boolean' || !isIsoTime(r.startedAt) || !isIsoTime(r.fullStartedAt) || typeof r.endedAt !== 'string') return null;
  return { server: r.server, user: r.user, kind: r.kind, complete: r.complete, startedAt: r.startedAt, fullStartedAt: r.fullStartedAt, endedAt: r.endedAt };
}

/** The key a server is known under for the run: its address as compared everywhere. */
export function serverKey(settings: ConnectionSettings): string {
  return trimTrailingSlashes(settings.baseUrl);
}

/**
 * The day ("AAAA-MM-JJ") from which the changes are to be read, or nothing when
 * the next refresh must be full: no complete refresh of this server and user
 * in the cache, campaigns written since by another version, the last full
 * refresh older than `fullRefreshIntervalMs`, or a start time ahead of the clock.
 * The day is the one before the last refresh began, in UTC: whatever the
 * server's time zone (UTC−12 to UTC+14), its start is before that refresh began.
 */
export function changesSinceDay(record: RefreshRecord | null, settings: ConnectionSettings, syncedAt: string, now: number): string | undefined {
  if (!record || !record.complete || record.endedAt !== syncedAt) return undefined;
  if (record.server !== serverKey(settings) || record.user !== settings.username) return undefined;
  const started = Date.parse(record.startedAt);
  if (started > now || now - Date.parse(record.fullStartedAt) > fullRefreshIntervalMs) return undefined;
  return new Date(started - dayMs).toISOString().slice(0, 10);
}

/** The record a refresh leaves when it ends. */
export function endedRefresh(
  previous: RefreshRecord | null,
  settings: ConnectionSettings,
  kind: RefreshKind,
  startedAt: string,
  endedAt: string,
): RefreshRecord {
  return {
    server: serverKey(settings),
    user: settings.username,
    kind,
    complete: true,
    startedAt,
    fullStartedAt: kind === 'full' || !previous ? startedAt : previous.fullStartedAt,
    endedAt,
  };
}
