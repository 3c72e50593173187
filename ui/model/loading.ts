// Loading on demand: a check record's detail, what editing it needs, and the
// objects of all records in the background.
import { getItem, getItemForEdit, getObject } from '../client/webService';
import type { Fiche } from './cache';
import { applyFicheDetail } from './builders';
import { findFiche, syncState } from './cache';
import { persistCache, wholeCacheRead } from './cacheFile';
import { hasLists, preloadLists } from './lists';
import { preloadListIds } from './schema';
import { laneLimit, openLanePool } from './lanes';
import { openSession } from './settings';
import { runShowingFailure } from './failure';

/** Loads a record's detail once (and its edit attributes, silently). A failure goes to `error` and is raised. */
export async function loadFicheDetail(id: number): Promise<Fiche | undefined> {
  const fiche = findFiche(id);
  if (!fiche) return undefined;
  if (fiche.detailLoaded) return fiche;
  return runShowingFailure('loadingFiche', async () => {
    const { settings, token } = await openSession();
    applyFicheDetail(fiche, await getItem(settings, token, id));
    try {
      fiche.editAttributes = await getItemForEdit(settings, token, id);
    } catch {
      // The editing view asks again (ensureFicheReady).
    }
    await persistCache();
    return fiche;
  });
}

/**
 * Fetches what a record lacks for editing: edit attributes, object with its
 * images, missing value lists. Makes no request when nothing is missing; raises
 * only when the edit attributes are still missing. A refresh may replace the
 * cached record while this reads: what was read is carried over to the record
 * cached under the id, and a record still without edit attributes is made
 * ready in turn, so the caller always finds one it can build a form from.
 */
export async function ensureFicheReady(id: number): Promise<void> {
  // Each round ends with the record then cached ready, unless it was replaced meanwhile.
  for (let round = 0; round < 3; round++) {
    const fiche = findFiche(id);
    if (!fiche) return;
    await readMissingParts(fiche);
    const current = findFiche(id);
    if (!current || current === fiche) return;
    carryOver(fiche, current);
    if (current.editAttributes !== undefined) return;
  }
  if (findFiche(id)?.editAttributes === undefined) throw new Error('La fiche a changé pendant son ouverture : rouvrez-la.');
}

// What a replaced record had read and its replacement lacks (a refresh builds records without them).
function carryOver(from: Fiche, to: Fiche): void {
  if (to.editAttributes === undefined && from.editAttributes !== undefined) to.editAttributes = from.editAttributes;
  if (to.object === undefined && from.object !== undefined && from.objectId === to.objectId) to.object = from.object;
}

async function readMissingParts(fiche: Fiche): Promise<void> {
  await wholeCacheRead();
  const id = fiche.id;
  const needsEdit = fiche.editAttributes === undefined;
  const needsObject = fiche.objectId !== undefined && (fiche.object === undefined || !Array.isArray(fiche.object.media));
  const needsLists = !hasLists(preloadListIds());
  if (!needsEdit && !needsObject && !needsLists) return;
  try {
    const session = await openSession();
    const { settings, token } = session;
    if (needsEdit) fiche.editAttributes = await getItemForEdit(settings, token, id);
    if (needsObject && fiche.objectId !== undefined) {
      try {
        fiche.object = await getObject(settings, token, fiche.objectId);
      } catch {
        // The form opens without the object tab.
      }
    }
    if (needsLists) await preloadLists(openLanePool(session, laneLimit), preloadListIds());
    await persistCache();
  } catch (error) {
    if (fiche.editAttributes === undefined) throw error;
  }
}

let prefetching = false;

/** Loads, one after the other, the object of every record that has none yet. Never raises. */
export async function prefetchObjects(): Promise<void> {
  if (prefetching) return;
  // Started as the overview mounts: the objects come in after its first paint.
  await wholeCacheRead('afterPaint');
  if (prefetching) return;
  const pending = syncState.campaigns.flatMap((campaign) =>
    campaign.fiches.filter((fiche) => fiche.objectId !== undefined && fiche.object === undefined),
  );
  if (pending.length === 0) return;
  prefetching = true;
  // Timed for the benchmarks (User Timing entries): the whole prefetch and each of its writes.
  const prefetchStart = performance.now();
  try {
    const { settings, token } = await openSession();
    // Intermediate writes run while the reads go on; their failure is seen at
    // the next checkpoint. Each rewrites the whole file, thumbnails included:
    // with a large cache a checkpoint is skipped while a write is under way or
    // until nineteen times the last write's length has passed since it ended,
    // so intermediate writes take about a twentieth of the prefetch, however
    // many objects there are, and the final write fits in the other twentieth.
    // What a crash loses then is only objects read again at the next prefetch.
    let writeFailed = false;
    let writing = false;
    let lastWriteMs = 0;
    let lastWriteEnd = 0;
    const spacingFrom = 100;
    const startWrite = (): void => {
      const now = performance.now();
      if (writing) return;
      if (lastWriteMs >= spacingFrom && now - lastWriteEnd < 19 * lastWriteMs) return;
      writing = true;
      const started = now;
      persistCache()
        .catch(() => {
          writeFailed = true;
        })
        .finally(() => {
          writing = false;
          lastWriteEnd = performance.now();
          lastWriteMs = lastWriteEnd - started;
          performance.measure('quorvale-prefetch-write', { start: started, end: lastWriteEnd });
        });
    };
    let counted = 0;
    for (const fiche of pending) {
      try {
        fiche.object = await getObject(settings, token, fiche.objectId!);
      } catch {
        // Tried again by the next prefetch.
      }
      counted++;
      if (counted % 5 === 0) {
        if (writeFailed) return;
        startWrite();
      }
    }
    if (writeFailed) return;
    // Waits for any write still under way, so the file ends with the final state.
    const lastStart = performance.now();
    await persistCache();
    performance.measure('quorvale-prefetch-write', { start: lastStart });
  } catch {
    // Background work: the dashboard simply shows fewer thumbnails.
  } finally {
    performance.measure('quorvale-prefetch', { start: prefetchStart });
    prefetching = false;
  }
}

/** The embedded thumbnails of every cached object, records in order (repeats kept). */
export function cachedThumbnails(): string[] {
  const thumbnails: string[] = [];
  for (const campaign of syncState.campaigns) {
    for (const fiche of campaign.fiches) {
      const thumb = fiche.object?.thumbDataUrl;
      if (thumb) thumbnails.push(thumb);
    }
  }
  return thumbnails;
}
