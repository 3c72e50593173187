// The sample museum, generated deterministically: value lists, campaigns in
// two ten-yearly plans and without one, check records, objects and their
// pictures. The same generator makes the large inventories of scale mode.
import { acquisitionModes, conditionRemarks, containers, domains, editors, statuses, type Domain } from './catalogue';
import { objectElements, occurrenceElements, type Element } from './elements';
import { buildLists, itemByIdno } from './lists';
import type { Account, Attributes, Museum, MuseumObject, Occurrence, Representation } from './types';
import { normalizeValue } from './values';

export const demoAccount: Account = { username: 'demo', password: 'recolement' };

interface CampaignPlan {
  idno: string;
  label: string;
  decennal: string;
  year: number;
  domain: number;
  records: number;
  /** Share of the records already checked and marked done. */
  done: number;
  /** Share of the remaining records with a check under way. */
  started: number;
}

const baseCampaigns: CampaignPlan[] = [
  { idno: 'CAMP.2008.ARCH', label: 'Campagne 2008 — Archéologie régionale', decennal: '2006-2015', year: 2008, domain: 0, records: 16, done: 1, started: 0 },
  { idno: 'CAMP.2011.BA', label: 'Campagne 2011 — Peintures et sculptures', decennal: '2006-2015', year: 2011, domain: 1, records: 14, done: 1, started: 0 },
  { idno: 'CAMP.2014.AD', label: 'Campagne 2014 — Arts décoratifs, salle 3', decennal: '2006-2015', year: 2014, domain: 2, records: 15, done: 0.8, started: 0.5 },
  { idno: 'CAMP.2017.ARCH', label: 'Campagne 2017 — Réserve archéologique', decennal: '2016-2025', year: 2017, domain: 0, records: 18, done: 0.6, started: 0.5 },
  { idno: 'CAMP.2019.BA', label: 'Campagne 2019 — Beaux-arts en réserve', decennal: '2016-2025', year: 2019, domain: 1, records: 16, done: 0.3, started: 0.4 },
  { idno: 'CAMP.2023.AG', label: "Campagne 2023 — Cabinet d'arts graphiques", decennal: '2016-2025', year: 2023, domain: 3, records: 15, done: 0, started: 0.2 },
  { idno: 'CAMP.DEPOTS', label: 'Récolement des dépôts extérieurs', decennal: '', year: 2021, domain: 2, records: 14, done: 0.5, started: 0.3 },
  { idno: 'CAMP.INONDATION', label: 'Contrôle après le dégât des eaux de la réserve 2', decennal: '', year: 2024, domain: 4, records: 12, done: 0, started: 0 },
];

function scaledCampaigns(campaigns: number, records: number): CampaignPlan[] {
  const plans = ['2006-2015', '2016-2025', ''];
  return Array.from({ length: campaigns }, (_, i) => {
    const decennal = plans[i % plans.length]!;
    const year = decennal === '' ? 2020 + (i % 5) : Number(decennal.slice(0, 4)) + (i % 10);
    return {
      idno: `CAMP.${year}.${String(i + 1).padStart(3, '0')}`,
      label: `Campagne ${i + 1} — ${domains[i % domains.length]!.name}`,
      decennal, year, domain: i % domains.length, records,
      done: decennal === '2006-2015' ? 0.9 : 0.3, started: 0.4,
    };
  });
}

/** Small deterministic generator (mulberry32). */
function randomSource(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    pick: <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!,
    chance: (p: number) => next() < p,
  };
}
type Random = ReturnType<typeof randomSource>;

type Input = Record<string, string | number | null>;

function addValue(museum: Museum, elements: ReadonlyMap<string, Element>, attributes: Attributes, code: string, input: Input): void {
  const element = elements.get(code);
  if (!element) throw new Error(`unknown element ${code}`);
  const n = normalizeValue(element, museum.lists, { locale: 'fr_FR', ...input });
  if (n.kind === 'error') throw new Error(n.message);
  if (n.kind === 'drop') return;
  (attributes[code] ??= []).push({ valueId: museum.nextValueId++, locale: n.locale, subs: n.subs });
}

function dateIn(r: Random, year: number): string {
  const month = 1 + r.int(12);
  const day = 1 + r.int(28);
  return `${String(day).padStart(2, '0')}/${String(month).padStart(2, '0')}/${year}`;
}

function makeObject(museum: Museum, r: Random, id: number, domain: Domain, seq: number, nextRep: () => number): MuseumObject {
  const complement = r.pick(domain.complements);
  const label = complement === '' ? r.pick(domain.nouns) : `${r.pick(domain.nouns)} ${complement}`;
  const acquired = 1850 + r.int(170);
  const idno = acquired < 1900 ? `INV ${1000 + seq}` : `${acquired}.${1 + r.int(40)}.${1 + r.int(25)}`;
  const attributes: Attributes = {};
  const add = (code: string, input: Input) => addValue(museum, objectElements, attributes, code, input);
  add('domaine', { domaine: domain.name });
  add('materiaux_tech_c', { materiaux: r.pick(domain.materials), techniques: r.pick(domain.techniques) });
  add('description', { description: `${label}. ${r.pick(domain.periods)}.` });
  add('work_dimensions', { work_dimensions: r.pick(domain.dimensions) });
  add('AcquisitionMode', { AcquisitionMode: r.pick(acquisitionModes) });
  add('date_inventaire', { date_inventaire: acquired < 1900 ? String(acquired) : dateIn(r, acquired) });
  add('epoque_saisielibre', { epoque_saisielibre: r.pick(domain.periods) });
  add('nombre_objets', { nombre_objets: r.chance(0.1) ? String(2 + r.int(4)) : '1' });
  add('statut_juridique', { statut_juridique: r.pick(statuses) });
  if (r.chance(0.3)) add('inscription_c', { inscription_type: 'Marque', inscription_texte: `N° ${idno} à l'encre` });
  const count = 1 + r.int(3);
  // Now and then the primary picture is not the first one, as after a
  // curator picked another picture as the main one.
  const primary = count > 1 && id % 3 === 0 ? count - 1 : 0;
  const representations: Representation[] = Array.from({ length: count }, (_, i) => ({
    id: nextRep(),
    isPrimary: i === primary,
    mimetype: 'image/png',
    hue: (id * 47 + i * 90) % 360,
    pattern: (id + i) % 4,
  }));
  return { id, idno, label, attributes, representations };
}

// Every yes/no list holds its yes item first and its no item second.
const yes = (museum: Museum, listId: number) => museum.lists.get(listId)!.items[0]!.itemId;
const no = (museum: Museum, listId: number) => museum.lists.get(listId)!.items[1]!.itemId;
const yesNo = (museum: Museum, listId: number, v: boolean) => (v ? yes(museum, listId) : no(museum, listId));

function fillIdentification(museum: Museum, r: Random, attributes: Attributes, object: MuseumObject, domain: Domain): void {
  const add = (code: string, input: Input) => addValue(museum, occurrenceElements, attributes, code, input);
  if (r.chance(0.5)) add('recol_designation_contenant', { recol_designation_contenant: r.pick(containers) });
  if (r.chance(0.1)) add('recol_ensemble_complexe', { recol_ensemble_complexe: `Ensemble ${object.idno.split('.')[0]}` });
  add('domaine', { domaine: domain.name });
  // The record repeats the object's catalogue data.
  const made = object.attributes.materiaux_tech_c?.[0]?.subs ?? {};
  add('materiaux_tech_c', { materiaux: made.materiaux ?? null, techniques: made.techniques ?? null });
  add('statut_juridique', { statut_juridique: object.attributes.statut_juridique?.[0]?.subs.statut_juridique ?? r.pick(statuses) });
  add('objectProductionDate', { objectProductionDate: r.pick(domain.periods) });
  if (r.chance(0.4)) add('fonctions', { fonctions: r.pick(['Usage domestique', 'Culte', 'Parure', 'Décor', 'Outil agricole']) });
  add('redacteur', { redacteur: r.pick(editors) });
  if (r.chance(0.6)) add('validation_notice_date', { validation_notice_date: dateIn(r, 2000 + r.int(15)) });
}

type Progress = 'done' | 'started' | 'open';

function fillCheck(museum: Museum, r: Random, attributes: Attributes, progress: Progress, plan: CampaignPlan): void {
  const add = (code: string, input: Input) => addValue(museum, occurrenceElements, attributes, code, input);
  const lists = museum.lists;
  if (progress === 'open') {
    if (r.chance(0.3)) add('done', { done: no(museum, 125) });
    return;
  }
  const year = Math.min(plan.year + r.int(2), 2025);
  const when = dateIn(r, year);
  const presence = r.pick(['vu', 'vu', 'vu', 'vu', 'vu', 'vu_deplace', 'non_vu', 'manquant']);
  const seen = presence === 'vu' || presence === 'vu_deplace';
  add('presence_bien', { presence_bien: itemByIdno(lists, 115, presence).itemId });
  add('recolement_date', { recolement_date: when });
  if (progress === 'done') add('done', { done: yes(museum, 125) });
  else if (r.chance(0.5)) add('done', { done: no(museum, 125) });
  if (plan.decennal === '2016-2025' || r.chance(0.3)) {
    add('presence_bien_precedent', { presence_bien_precedent: itemByIdno(lists, 115, r.chance(0.85) ? 'vu' : 'non_vu').itemId });
    add('recolement_date_precedent', { recolement_date_precedent: String(plan.year - 10 + r.int(3)) });
    add('recol_numfiche_recol_prec', { recol_numfiche_recol_prec: `R${plan.year - 10}-${100 + r.int(800)}` });
  }
  const location = r.pick(lists.get(93)!.items).itemId;
  if (seen) add('mention_localisation', { mention_localisation_loc: location, mention_localisation_date: when });
  if (r.chance(0.6)) add('mention_localisation_precedent', { mention_localisation_prec_loc: r.pick(lists.get(93)!.items).itemId, mention_localisation_prec_date: String(plan.year - 9) });
  if (seen) {
    const state = r.pick(['bon', 'bon', 'bon', 'moyen', 'moyen', 'mauvais', 'tres_mauvais']);
    add('constatEtat', { etat_global: itemByIdno(lists, 81, state).itemId, remarques_etatActuel: r.pick(conditionRemarks), constat_date: when });
    const onObject = r.chance(0.7);
    const onLabel = r.chance(0.4);
    add('numinventaire_expertise', {
      numinventaire_marque_etiquette: yesNo(museum, 96, onLabel),
      numinventaire_marque_objet: yesNo(museum, 97, onObject),
      numinventaire_marque_support: yesNo(museum, 98, false),
      numinventaire_nonid: yesNo(museum, 99, !onObject && !onLabel),
      numinventaire_commentaires: onObject ? r.pick(['Numéro peint sous la base', "Numéro à l'encre au revers", 'Numéro partiellement effacé']) : null,
    });
    add('recol_presence_num_c', { recol_presence_num_presence: yesNo(museum, 123, onObject || onLabel), recol_presence_num_txt: null, recol_presence_num_comm: null });
    add('occurrence_media', {
      occurrence_photo_existante: yesNo(museum, 133, true),
      occurrence_photo_marques: yesNo(museum, 135, onObject),
      occurrence_photo_numinventaire: yesNo(museum, 134, onObject),
      occurrence_photo_recolement: yesNo(museum, 136, r.chance(0.5)),
    });
    add('conformite', { conformite: yesNo(museum, 53, r.chance(0.9)) });
    if (r.chance(0.3)) add('inscription_recolement', { inscription_reco_marque: yesNo(museum, 84, true), inscription_reco: 'Étiquette ancienne « Musée municipal »', inscription_precisions: 'Relevée lors du récolement de 2008' });
  }
  const pb = r.chance(0.12);
  add('identification_pb', { identification_pb: yesNo(museum, 108, pb) });
  add('recol_objet_inventorie_plsfois', { recol_objet_inventorie_plsfois: yesNo(museum, 121, r.chance(0.05)) });
  add('recol_presence_inventaire_c', { recol_presence_inventaire: 'Inscrit au registre', recol_presence_inventaire_txt: r.chance(0.2) ? 'Registre de 1896, folio 12' : null });
  if (pb) add('recol_suite_a_id_c', { recol_suite_a_id: yesNo(museum, 119, true), recol_suite_a_id_detail: 'Comparer avec le registre et les photographies anciennes', recol_a_recol_suite_dat: null, recol_suite_a_id_suite_detail: null });
  if (!seen) {
    add('recol_suite_rech_c', { recol_suite_rech: yesNo(museum, 124, true), recol_rech_precisions: 'Rechercher dans la réserve 2 et les dépôts', recol_suite_rech_suivi_detail: null, recol_suite_rech_suivi_date: null });
    if (presence === 'manquant' && r.chance(0.5)) add('recol_suites_plaintes_c', { recol_suites_plaintes_plainte: yesNo(museum, 137, true), recol_suites_plaintes_date: when });
  } else if (r.chance(0.15)) {
    add('recol_objet_traiter_c', { recol_objet_traiter: yesNo(museum, 132, true), recol_objet_traiter_p: 'Dépoussiérage et reconditionnement', recol_objet_traiter_suite: null, recol_objet_traiter_suitedate: null });
  }
  if (progress === 'done' && r.chance(0.5)) add('date_validation_recolement_c', { date_validation_recolement_1: dateIn(r, year), date_validation_recolement_2: null });
}

function fillCampaign(museum: Museum, r: Random, attributes: Attributes, plan: CampaignPlan): void {
  const add = (code: string, input: Input) => addValue(museum, occurrenceElements, attributes, code, input);
  if (plan.decennal !== '') add('recolement_decennal', { recolement_decennal: plan.decennal });
  add('campagne_date_prev', { campagne_date_prev: String(plan.year) });
  if (plan.done > 0 || plan.started > 0) {
    add('date_campagne_c', { date_campagne_debut: `01/${String(3 + r.int(3)).padStart(2, '0')}/${plan.year}`, date_campagne_fin: plan.done === 1 ? `30/06/${plan.year}` : null });
  }
  if (plan.done === 1) add('campagne_date_pv', { campagne_date_pv: `15/07/${plan.year}` });
  add('campagne_methode_c', {
    campagne_caracteristiques: r.pick(['Récolement salle par salle', 'Récolement par unité de conditionnement', 'Récolement topographique des réserves']),
    campagne_moyens: r.pick(['2 agents, 1 tablette', '3 agents et un photographe', '1 régisseur, 2 stagiaires']),
  });
  add('campagne_champs_c', { campagne_champs: `Collections : ${domains[plan.domain]!.name.toLowerCase()}`, campagne_champs_remarques: r.chance(0.5) ? 'Hors dépôts' : null });
  if (r.chance(0.6)) add('campagne_conditionnement', { campagne_conditionnement: 'Objets conditionnés en boîtes de conservation' });
  if (r.chance(0.5)) add('campagne_accessibilite', { campagne_accessibilite: 'Accès à la réserve sur rendez-vous' });
}

/** When the built museum's occurrences were last changed: well before any test's refresh. */
export const museumBuiltAt = Date.UTC(2025, 8, 1, 8, 0);

export interface MuseumOptions {
  scale?: { campaigns: number; records: number };
  accounts?: Account[];
}

/** Builds the museum; the same options always give the same museum. */
export function buildMuseum(options: MuseumOptions = {}): Museum {
  const museum: Museum = {
    accounts: options.accounts ?? [{ ...demoAccount }],
    lists: buildLists(),
    occurrences: new Map(),
    objects: new Map(),
    nextValueId: 1,
  };
  const plans = options.scale ? scaledCampaigns(options.scale.campaigns, options.scale.records) : baseCampaigns;
  const r = randomSource(0x51a7e);
  // Disjoint id ranges, so a client mixing up campaign, record and object ids
  // reads a wrong or missing item instead of a plausible one.
  const total = plans.reduce((n, s) => n + s.records, 0);
  const recordBase = 100 * Math.ceil((plans.length + 1) / 100);
  const objectBase = total + recordBase < 5000 ? 5000 : 10000 * Math.ceil((total + recordBase + 1) / 10000);
  let rep = 0;
  let seq = 0;
  plans.forEach((plan, c) => {
    const campaign: Occurrence = { id: c + 1, type: 'campagne', idno: plan.idno, label: plan.label, attributes: {}, ficheIds: [], modifiedAt: museumBuiltAt };
    fillCampaign(museum, r, campaign.attributes, plan);
    museum.occurrences.set(campaign.id, campaign);
    const domain = domains[plan.domain]!;
    const doneCount = Math.round(plan.records * plan.done);
    const startedCount = Math.round((plan.records - doneCount) * plan.started);
    for (let i = 0; i < plan.records; i++) {
      seq++;
      const object = makeObject(museum, r, objectBase + seq, domain, seq, () => ++rep);
      museum.objects.set(object.id, object);
      const progress: Progress = i < doneCount ? 'done' : i < doneCount + startedCount ? 'started' : 'open';
      const fiche: Occurrence = {
        id: recordBase + seq,
        type: 'recolement',
        idno: `REC.${plan.year}.${String(i + 1).padStart(3, '0')}${options.scale ? `.${c + 1}` : ''}`,
        label: `Récolement ${object.idno} — ${object.label}`,
        attributes: {},
        ficheIds: [],
        objectId: object.id,
        modifiedAt: museumBuiltAt,
      };
      fillIdentification(museum, r, fiche.attributes, object, domain);
      fillCheck(museum, r, fiche.attributes, progress, plan);
      museum.occurrences.set(fiche.id, fiche);
      campaign.ficheIds.push(fiche.id);
    }
  });
  return museum;
}
