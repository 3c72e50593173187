// The full refresh: replaces the cached campaigns with what the server holds,
// reloading the value lists the form needs.
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, getItem } from '../client/webService';
import type { Campaign } from './cache';
import { applyFicheDetail, buildCampaign } from './builders';
import { syncState } from './cache';
import { persistCache } from './cacheFile';
import { runShowingFailure } from './failure';
import { clearLists, preloadLists } from './lists';
import { preloadListIds } from './schema';
import { openSession } from './settings';

async function refresh(): Promise<void> {
  syncState.progress = 'Authentification…';
  const { settings, token } = await openSession();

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
  try {
    await runShowingFailure('syncing', refresh);
  } finally {
    syncState.progress = '';
  }
}
