// The campaign report (the procès-verbal draft) and the campaign's CSV export,
// both built from the cache: which records go in which list, and why.
import { cleanText } from '../client/text';
import type { Campaign, Fiche } from './cache';
import { csvDocument } from './csv';
import type { DoneStatus } from './formModel';
import { doneStatus } from './outbox';
import { numberInWords } from './numberWords';
import type { FieldGroup, FieldLeaf } from './schema';
import { fieldSections } from './schema';
import { ficheLocation, inLocationOrder } from './locations';
import { presenceClass, type PresenceClass } from './presence';
import { campaignStats, firstAttributeText, isTruthyText, type CampaignStats } from './stats';

export interface ReportRow {
  ficheIdno: string;
  inventoryNumber: string;
  designation: string;
  localisation: string;
  /** Where the record is grouped by location: its location at the check, else its object's; "" for none. */
  lieu: string;
  /** Why the record is listed: its presence, its follow-ups (one each), or its done mark. */
  reasons: string[];
}

export interface ResultLine {
  label: string;
  count: number;
  words: string;
}

export interface CampaignReport {
  stats: CampaignStats;
  results: ResultLine[];
  notSeen: ReportRow[];
  followUps: ReportRow[];
  notDone: ReportRow[];
  /** Records whose detail is not in the cache: the lists may miss them. */
  withoutDetail: number;
}

export interface FollowUp {
  label: string;
  values: { label: string; text: string }[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The first shown value of a leaf in the display attributes, markup removed.
 * A date is the server's own text ("après 2020", "vers 1950"), never read back
 * from its sortable form, whose open ends are years such as 2000000000.
 */
function leafText(fiche: Fiche, groupCode: string, leaf: Pick<FieldLeaf, 'code' | 'widget'>): string {
  for (const value of fiche.attributes?.[groupCode] ?? []) {
    let text = '';
    if (typeof value === 'string') {
      text = leaf.code === groupCode ? cleanText(value) : '';
    } else if (isRecord(value)) {
      const own = value[leaf.code];
      if (own !== undefined && own !== null) text = cleanText(String(own));
    }
    if (text !== '') return text;
  }
  return '';
}

/** The presence text as the statistics read it. */
function presenceText(fiche: Fiche): string {
  return cleanText(firstAttributeText(fiche, 'presence_bien', 'presence_bien'));
}

/** The class of the record's presence value; empty when none is given. */
function presenceClassOf(fiche: Fiche): PresenceClass | '' {
  const presence = firstAttributeText(fiche, 'presence_bien', 'presence_bien');
  return presence === '' ? '' : presenceClass(presence);
}

const followUpFields: readonly FieldGroup[] = fieldSections.find((section) => section.key === 'suite')?.fields ?? [];

/**
 * The filled follow-ups of a record, with their non-empty values. An "À faire"
 * box answered no, with nothing else written, is no follow-up.
 */
function followUps(fiche: Fiche): FollowUp[] {
  const found: FollowUp[] = [];
  for (const field of followUpFields) {
    const values = field.leaves
      .map((leaf) => ({ leaf, text: leafText(fiche, field.code, leaf) }))
      .filter(({ text }) => text !== '');
    const filled = values.some(({ leaf, text }) => leaf.widget !== 'checkbox' || isTruthyText(text));
    if (filled) found.push({ label: field.label, values: values.map(({ leaf, text }) => ({ label: leaf.label, text })) });
  }
  return found;
}

/** "Suite — identification (À faire : Oui ; Détail : …)" */
function followUpText(followUp: FollowUp): string {
  return `${followUp.label} (${followUp.values.map((v) => `${v.label} : ${v.text}`).join(' ; ')})`;
}

/** The inventory number of the checked object, from the record's related objects. */
export function inventoryNumber(fiche: Fiche): string {
  const related = fiche.related?.objects.find((object) => object.id === fiche.objectId);
  return cleanText(related?.idno ?? fiche.object?.idno ?? '');
}

function designation(fiche: Fiche): string {
  return cleanText(fiche.objectLabel || fiche.label);
}

export function localisation(fiche: Fiche): string {
  return leafText(fiche, 'mention_localisation', { code: 'mention_localisation_loc', widget: 'select' });
}

function row(fiche: Fiche, reasons: string[]): ReportRow {
  return {
    ficheIdno: cleanText(fiche.idno),
    inventoryNumber: inventoryNumber(fiche),
    designation: designation(fiche),
    localisation: localisation(fiche),
    lieu: ficheLocation(fiche),
    reasons,
  };
}

const doneReason: Record<DoneStatus, string> = { oui: 'Oui', non: 'Non', '': 'Non renseigné' };

export function campaignReport(campaign: Campaign): CampaignReport {
  const stats = campaignStats(campaign);
  const notSeen: ReportRow[] = [];
  const withFollowUps: ReportRow[] = [];
  const notDone: ReportRow[] = [];
  for (const fiche of campaign.fiches) {
    if (presenceClassOf(fiche) === 'non vu') notSeen.push(row(fiche, [presenceText(fiche)]));
    const suites = followUps(fiche);
    if (suites.length > 0) withFollowUps.push(row(fiche, suites.map(followUpText)));
    const done = doneStatus(fiche);
    if (done !== 'oui') notDone.push(row(fiche, [doneReason[done]]));
  }
  const line = (label: string, count: number): ResultLine => ({ label, count, words: numberInWords(count) });
  const results = [
    line('Objets à récoler', stats.total),
    line('Récolés', stats.recoles),
    line('Vus', stats.vus),
    line('Non vus', notSeen.length),
    line('Marqués', stats.marques),
    line("Problèmes d'identification", stats.problemesIdentification),
    line('Inventoriés plusieurs fois', stats.inventoriesPlusieursFois),
    ...Object.entries(stats.presence).map(([text, count]) => line(`Présence : ${cleanText(text)}`, count)),
  ];
  return { stats, results, notSeen, followUps: withFollowUps, notDone, withoutDetail: stats.total - stats.detailLoaded };
}

export const csvColumns: readonly string[] = [
  'Campagne',
  'N° de fiche',
  "N° d'inventaire",
  'Désignation',
  'Présence',
  'Classe de présence',
  'Localisation',
  'État',
  'Récolé',
  'Date du récolement',
  'Suites',
];

/** The report's and the export's order: the campaign's, or grouped by location ("Par localisation"). */
export type DocumentGrouping = 'campagne' | 'lieu';

/** The grouping named in the address: "lieu", else the campaign's order. */
export function parseGrouping(value: unknown): DocumentGrouping {
  return value === 'lieu' ? 'lieu' : 'campagne';
}

/** A report list's rows under their locations, in natural order, "Sans localisation" last. */
export function rowsByLocation(rows: readonly ReportRow[]): { location: string; rows: ReportRow[] }[] {
  return inLocationOrder(rows, (row) => row.lieu).map(({ location, items }) => ({ location, rows: items }));
}

/** The column that names the group of each row when the export is grouped by location. */
const csvGroupColumn = 'Regroupement';

/**
 * One row per record of the campaign, in the campaign's order; grouped by
 * location, the rows come location by location, each led by its group's name.
 */
export function campaignCsv(campaign: Campaign, grouping: DocumentGrouping = 'campagne'): string {
  const rowOf = (fiche: Fiche): string[] => [
    cleanText(campaign.idno),
    cleanText(fiche.idno),
    inventoryNumber(fiche),
    designation(fiche),
    presenceText(fiche),
    presenceClassOf(fiche),
    localisation(fiche),
    leafText(fiche, 'constatEtat', { code: 'etat_global', widget: 'select' }),
    doneStatus(fiche),
    leafText(fiche, 'recolement_date', { code: 'recolement_date', widget: 'date' }),
    followUps(fiche).map(followUpText).join(' | '),
  ];
  if (grouping === 'campagne') return csvDocument(csvColumns, campaign.fiches.map(rowOf));
  const rows = inLocationOrder(campaign.fiches, ficheLocation).flatMap(({ location, items }) =>
    items.map((fiche) => [location, ...rowOf(fiche)]),
  );
  return csvDocument([csvGroupColumn, ...csvColumns], rows);
}

/** "<campaign idno> - récolement.csv", with no character a file name cannot hold. */
export function csvFileName(campaign: Campaign): string {
  // eslint-disable-next-line no-control-regex
  const idno = cleanText(campaign.idno).replace(/[/\\]/g, '-').replace(/[\u0000-\u001f\u007f]/g, '');
  return idno === '' ? 'récolement.csv' : `${idno} - récolement.csv`;
}
