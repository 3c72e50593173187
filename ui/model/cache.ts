// The local cache in memory: the shared observable state the views render
// from, the cached records with the property names the file "data.json"
// stores, and the look-ups into them.
import { reactive } from 'vue';
import type { JsonValue } from '../host/store';
import type { ObjectSummary } from '../client/records';
import type { RelatedLinks } from '../client/readers';
import type { EditAttributes, ValueRecord } from '../client/webService';
import type { RefreshRecord } from './refreshRecord';

/** Display form: attribute code → its values (texts, or records of sub-values). */
export type DisplayAttributes = Record<string, JsonValue[]>;
/** One value record of the edit format: `locale`, sub-values, and `<code>_sort_` for dates. */
export type EditValueRecord = ValueRecord;

export interface Fiche {
  id: number;
  idno: string;
  label: string;
  detailLoaded: boolean;
  objectId?: number;
  objectLabel?: string;
  attributes?: DisplayAttributes;
  related?: RelatedLinks;
  editAttributes?: EditAttributes;
  object?: ObjectSummary;
}

export interface Campaign {
  id: number;
  idno: string;
  label: string;
  decennal: string;
  datesPrevisionnelles: string;
  datesEffectives: string;
  datePv: string;
  caracteristiques: string;
  moyens: string;
  champsCouverts: string;
  attributes: DisplayAttributes;
  fiches: Fiche[];
}

export interface SyncState {
  campaigns: Campaign[];
  /** ISO 8601 UTC with milliseconds; empty when there has been no refresh. */
  syncedAt: string;
  /** The refresh the campaigns come from; none when unknown (an empty cache, a file of an earlier version). */
  lastRefresh: RefreshRecord | null;
  syncing: boolean;
  loadingFiche: boolean;
  error: string;
  progress: string;
}

function emptySyncState(): SyncState {
  return { campaigns: [], syncedAt: '', lastRefresh: null, syncing: false, loadingFiche: false, error: '', progress: '' };
}

/** The one shared application state the views render from. */
export const syncState: SyncState = reactive<SyncState>(emptySyncState());

/** Puts the shared state back as at start, before the file is read (tests start each case from it). */
export function resetSyncState(): void {
  Object.assign(syncState, emptySyncState());
}

export function findCampaign(id: number): Campaign | undefined {
  return syncState.campaigns.find((campaign) => campaign.id === id);
}

/** The first cached copy of a check record: campaigns in order, then their records in order. */
export function findFiche(id: number): Fiche | undefined {
  for (const campaign of syncState.campaigns) {
    const fiche = campaign.fiches.find((f) => f.id === id);
    if (fiche) return fiche;
  }
  return undefined;
}

export function findCampaignOfFiche(id: number): Campaign | undefined {
  return syncState.campaigns.find((campaign) => campaign.fiches.some((f) => f.id === id));
}
