// Progress counters of a campaign or a group of campaigns, computed from the
// cached records' display attributes; nothing is stored.
import { toRaw } from 'vue';
import { memberOrder, setOwn } from '../client/json';
import { trimmed } from '../client/text';
import type { Campaign, DisplayAttributes, Fiche } from './cache';
import { pendingDoneMarks } from './outbox';
import { presenceClassifier, type PresenceClass } from './presence';

export interface CampaignStats {
  total: number;
  detailLoaded: number;
  recoles: number;
  /** Records whose presence value is classed as seen (the museum's classes, else the value's words). */
  vus: number;
  problemesIdentification: number;
  inventoriesPlusieursFois: number;
  marques: number;
  /** Presence text → count; integer-like texts first (ascending), then in order first met. */
  presence: Record<string, number>;
  pct: number;
  /** Of the "récolés", those whose done mark waits in the outbox; present only when some do. */
  enAttente?: number;
}

function nonEmptyTrimmed(value: unknown): string {
  return typeof value === 'string' ? trimmed(value) : '';
}

/** First non-empty trimmed text of a display attribute (a sub-value of records, or their first one). */
export function firstAttributeText(fiche: Fiche, code: string, subCode?: string): string {
  return firstText(fiche.attributes, code, subCode);
}

// Read through the observable state down to the attribute (a view counting
// follows a record's attributes and each code being set), then on the plain
// values: thousands of records counted through proxies would hold the
// overview's first drawing for most of a second.
function firstText(attributes: DisplayAttributes | undefined, code: string, subCode?: string): string {
  if (!attributes || !(code in attributes)) return '';
  const values = toRaw(attributes)[code];
  if (!values) return '';
  for (const value of values) {
    if (typeof value === 'string') {
      const text = trimmed(value);
      if (text !== '') return text;
    } else if (value !== null && typeof value === 'object') {
      const record = value as Record<string, unknown>;
      const key = subCode ?? memberOrder(value)[0];
      if (key === undefined || !Object.hasOwn(record, key)) continue;
      const text = nonEmptyTrimmed(record[key]);
      if (text !== '') return text;
    }
  }
  return '';
}

export function isTruthyText(text: string): boolean {
  return ['oui', 'yes', '1', 'true'].includes(trimmed(text).toLowerCase());
}

function emptyStats(): CampaignStats {
  return {
    total: 0,
    detailLoaded: 0,
    recoles: 0,
    vus: 0,
    problemesIdentification: 0,
    inventoriesPlusieursFois: 0,
    marques: 0,
    presence: {},
    pct: 0,
  };
}

function percentage(done: number, total: number): number {
  return total === 0 ? 0 : Math.round((done / total) * 100);
}

// Object keys already come integer-like first, ascending, then in insertion
// order — exactly the member order the counters are shown in.
function addPresence(into: Record<string, number>, text: string, count: number): void {
  // A presence text named like "__proto__" must stay a plain entry.
  setOwn(into, text, (Object.hasOwn(into, text) ? into[text]! : 0) + count);
}

function countFiche(
  stats: CampaignStats,
  fiche: Fiche,
  doneMarks: Map<number, 'oui' | 'non' | undefined>,
  classOf: (text: string) => PresenceClass,
): void {
  if (fiche.detailLoaded) stats.detailLoaded++;
  // A done mark waiting in the outbox counts as the record's mark.
  const pending = doneMarks.get(fiche.id);
  // Followed once per record, then each code the counters read.
  const attributes = fiche.attributes;
  if (pending !== undefined ? pending === 'oui' : isTruthyText(firstText(attributes, 'done', 'done'))) stats.recoles++;
  if (pending === 'oui') stats.enAttente = (stats.enAttente ?? 0) + 1;
  const presence = firstText(attributes, 'presence_bien', 'presence_bien');
  if (presence !== '') {
    addPresence(stats.presence, presence, 1);
    if (classOf(presence) === 'vu') stats.vus++;
  }
  if (isTruthyText(firstText(attributes, 'identification_pb', 'identification_pb'))) stats.problemesIdentification++;
  if (isTruthyText(firstText(attributes, 'recol_objet_inventorie_plsfois'))) stats.inventoriesPlusieursFois++;
  if (
    isTruthyText(firstText(attributes, 'numinventaire_expertise', 'numinventaire_marque_objet')) ||
    isTruthyText(firstText(attributes, 'numinventaire_expertise', 'numinventaire_marque_etiquette'))
  ) {
    stats.marques++;
  }
}

export function campaignStats(campaign: Campaign): CampaignStats {
  const stats = emptyStats();
  stats.total = campaign.fiches.length;
  const doneMarks = pendingDoneMarks();
  const classOf = presenceClassifier();
  for (const fiche of campaign.fiches) countFiche(stats, fiche, doneMarks, classOf);
  stats.pct = percentage(stats.recoles, stats.total);
  return stats;
}

/** The campaigns together; the percentage comes from the sums, never from an average. */
export function groupStats(campaigns: readonly Campaign[]): CampaignStats {
  return sumStats(campaigns.map(campaignStats));
}

/** Counters of campaigns already counted, added up (the overview counts each campaign once for its card and its group). */
export function sumStats(counted: readonly CampaignStats[]): CampaignStats {
  const sum = emptyStats();
  for (const one of counted) {
    sum.total += one.total;
    sum.detailLoaded += one.detailLoaded;
    sum.recoles += one.recoles;
    sum.vus += one.vus;
    sum.problemesIdentification += one.problemesIdentification;
    sum.inventoriesPlusieursFois += one.inventoriesPlusieursFois;
    sum.marques += one.marques;
    if (one.enAttente !== undefined) sum.enAttente = (sum.enAttente ?? 0) + one.enAttente;
    for (const [text, count] of Object.entries(one.presence)) addPresence(sum.presence, text, count);
  }
  sum.pct = percentage(sum.recoles, sum.total);
  return sum;
}
