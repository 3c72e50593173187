// The full refresh: replaces the cached campaigns with what the server holds,
// reloading the value lists the form needs.
import type { ConnectionSettings } from '../client/records';
import { copySettings } from './settings';
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, getItem, signIn } from '../client/webService';
import type { Campaign } from './cache';
import { applyFicheDetail, buildCampaign } from './builders';
import { syncState } from './cache';
import { persistCache } from './cacheFile';
import { failureText } from './failure';
import { clearLists, preloadLists } from './lists';
import { preloadListIds } from './schema';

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
