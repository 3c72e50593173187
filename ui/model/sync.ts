// The full refresh: replaces the cached campaigns with what the server holds,
// reloading the value lists the form needs. Also the list fetching and the
// reading of yes/no lists.
import type { ConnectionSettings } from '../client/settings';
import { copySettings } from '../client/settings';
import type { ListOption } from '../client/records';
import { campaignTypeCode, ficheTypeCode, findListItems, findOccurrencesByType, getItem, signIn, type AuthToken } from '../client/webService';
import { trimmed } from '../client/text';
import type { Campaign } from './cache';
import { applyFicheDetail, buildCampaign, persistCache, syncState } from './cache';
import { clearLists, listOptionCache, setListOptions } from './lists';
import { preloadListIds } from './schema';

export interface YesNoPair {
  oui: number;
  non: number;
}

/** Message of a failure: its message, or its text form when it has none. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The list's items: the cached entry, else fetched and cached. A failed fetch caches nothing. */
export async function fetchList(settings: ConnectionSettings, token: AuthToken, listId: number): Promise<ListOption[]> {
  const cached = listOptionCache.get(listId);
  if (cached) return cached;
  const items = await findListItems(settings, token, listId);
  setListOptions(listId, items);
  return items;
}

/** Gives every list an entry, fetching the missing ones in parallel; a failed list is cached empty. Never raises. */
export async function preloadLists(settings: ConnectionSettings, token: AuthToken, listIds: readonly number[]): Promise<void> {
  const missing = listIds.filter((id) => !listOptionCache.has(id));
  await Promise.all(
    missing.map((id) =>
      fetchList(settings, token, id).catch(() => {
        setListOptions(id, []);
      }),
    ),
  );
}

function qualifiesYes(item: ListOption): boolean {
  const idno = String(item.idno).toLowerCase();
  return idno === 'oui' || idno.endsWith('_oui') || trimmed(String(item.label)).toLowerCase() === 'oui';
}

function qualifiesNo(item: ListOption): boolean {
  let idno = String(item.idno).toLowerCase();
  if (idno.endsWith('_')) idno = idno.slice(0, -1);
  return idno === 'non' || idno.endsWith('_non') || trimmed(String(item.label)).toLowerCase() === 'non';
}

/** The yes and no item ids of a cached yes/no list; none unless both are found. */
export function yesNoPair(listId: number): YesNoPair | undefined {
  const items = listOptionCache.get(listId);
  if (!items) return undefined;
  let oui: number | undefined;
  let non: number | undefined;
  for (const item of items) {
    if (oui === undefined && qualifiesYes(item)) oui = item.id;
    else if (non === undefined && qualifiesNo(item)) non = item.id;
  }
  return oui !== undefined && non !== undefined ? { oui, non } : undefined;
}

async function refresh(settings: ConnectionSettings): Promise<void> {
  syncState.progress = 'Authentification…';
  const token = await signIn(settings);

  syncState.progress = 'Chargement des listes…';
  clearLists();
  await preloadLists(settings, token, preloadListIds());

  syncState.progress = 'Recherche des campagnes…';
  const campaignHits = await findOccurrencesByType(settings, token, campaignTypeCode);

  syncState.progress = 'Recherche des fiches de récolement…';
  const ficheHits = await findOccurrencesByType(settings, token, ficheTypeCode);
  const ficheIds = new Set(ficheHits.map((hit) => hit.id));

  // Built apart from the shown state, which keeps the previous campaigns until the end.
  const campaigns: Campaign[] = [];
  for (const [index, hit] of campaignHits.entries()) {
    syncState.progress = `Campagne ${index + 1}/${campaignHits.length} : ${hit.label}`;
    const item = await getItem(settings, token, hit.id);
    campaigns.push(buildCampaign(hit.id, hit.idno, hit.label, item, ficheIds));
  }

  const fiches = campaigns.flatMap((campaign) => campaign.fiches);
  for (const [index, fiche] of fiches.entries()) {
    syncState.progress = `Fiche ${index + 1}/${fiches.length} : ${fiche.label}`;
    try {
      applyFicheDetail(fiche, await getItem(settings, token, fiche.id));
    } catch {
      // One unreadable record does not stop the refresh; it stays without detail.
    }
  }

  syncState.campaigns = campaigns;
  syncState.syncedAt = new Date().toISOString();
  await persistCache();
}

/** One full refresh. Returns at once while another runs; a failure is shown in `error` and raised. */
export async function synchronize(): Promise<void> {
  if (syncState.syncing) return;
  syncState.syncing = true;
  syncState.error = '';
  try {
    await refresh(copySettings());
  } catch (error) {
    syncState.error = failureText(error);
    throw error;
  } finally {
    syncState.syncing = false;
    syncState.progress = '';
  }
}
