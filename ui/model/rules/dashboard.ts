// What the dashboard derives from the cache: decade groups, mosaic tiles and their light.
import type { Campaign } from '../cache';

const mosaicTileCount = 90;
export const highlightStartDelayMs = 3000;
export const highlightStepMs = 400;
const noDecadeName = 'Sans décennie';

export interface DecadeGroup {
  name: string;
  campaigns: Campaign[];
}

/** Campaigns grouped by their decade, greater name first; cache order kept inside a group. */
export function decadeGroups(campaigns: readonly Campaign[]): DecadeGroup[] {
  const groups = new Map<string, Campaign[]>();
  for (const campaign of campaigns) {
    const name = campaign.decennal === '' ? noDecadeName : campaign.decennal;
    const members = groups.get(name);
    if (members) members.push(campaign);
    else groups.set(name, [campaign]);
  }
  const collator = new Intl.Collator();
  return [...groups.entries()]
    .map(([name, members]) => ({ name, campaigns: members }))
    .sort((a, b) => collator.compare(b.name, a.name));
}

/** Thumbnail shown by each tile: none without thumbnails, else exactly 90, repeating. */
export function mosaicTiles(thumbnails: readonly string[]): string[] {
  if (thumbnails.length === 0) return [];
  return Array.from({ length: mosaicTileCount }, (_, k) => thumbnails[k % thumbnails.length]);
}

/** Brightness of tile k with the highlight at h among n tiles; the spot wraps around. */
export function tileBrightness(k: number, highlight: number, n: number): number {
  if (n === 0) return 1;
  let d = (k - highlight + n) % n;
  if (d > n / 2) d -= n;
  switch (Math.abs(d)) {
    case 0: return 1.6;
    case 1: return 1.32;
    case 2: return 1.12;
    default: return 1;
  }
}

/** The stored ISO time in the fr-FR date-time form; text that is no time is shown as stored. */
export function syncedAtText(syncedAt: string): string {
  if (syncedAt === '') return '';
  const time = new Date(syncedAt);
  return Number.isNaN(time.getTime()) ? syncedAt : time.toLocaleString('fr-FR');
}
