// Metadata elements the sample server knows, with their sub-elements' kinds.
// A write naming an element outside this table is accepted and dropped, as a
// real Providence server does.

export type SubKind = 'text' | 'list' | 'date';

export interface SubElement {
  code: string;
  label: string;
  kind: SubKind;
  listId?: number;
}

export interface Element {
  code: string;
  label: string;
  subs: SubElement[];
}

const text = (code: string, label: string): SubElement => ({ code, label, kind: 'text' });
const date = (code: string, label: string): SubElement => ({ code, label, kind: 'date' });
const list = (code: string, label: string, listId: number): SubElement => ({ code, label, kind: 'list', listId });

/** A plain attribute: one sub-element carrying the element's own code. */
function single(code: string, label: string, kind: SubKind, listId?: number): Element {
  const sub: SubElement = listId === undefined ? { code, label, kind } : { code, label, kind, listId };
  return { code, label, subs: [sub] };
}

function container(code: string, label: string, subs: SubElement[]): Element {
  return { code, label, subs };
}

/** Follow-up containers: the "À faire" box first, then the given leaves. */
function followUp(code: string, label: string, boxCode: string, listId: number, rest: SubElement[]): Element {
  return container(code, label, [list(boxCode, 'À faire', listId), ...rest]);
}

const occurrenceElementList: Element[] = [
  // Done mark.
  single('done', 'Récolement fait', 'list', 125),
  // Identification (read-only in the client).
  single('recol_designation_contenant', 'Désignation du contenant', 'text'),
  single('recol_ensemble_complexe', 'Ensemble complexe', 'text'),
  single('domaine', 'Domaine', 'text'),
  container('materiaux_tech_c', 'Matériaux et techniques', [text('materiaux', 'Matériaux'), text('techniques', 'Techniques')]),
  single('statut_juridique', 'Statut juridique', 'text'),
  single('objectProductionDate', 'Date de production', 'text'),
  single('fonctions', 'Fonctions', 'text'),
  single('useMethod', "Méthode d'utilisation", 'text'),
  single('redacteur', 'Rédacteur', 'text'),
  single('validation_notice_date', 'Date de validation de la notice', 'date'),
  // Check.
  container('occurrence_media', 'Photographie documentaire', [
    list('occurrence_photo_existante', 'Photo existante', 133),
    list('occurrence_photo_marques', 'Photo des marques', 135),
    list('occurrence_photo_numinventaire', "Photo du n° d'inventaire", 134),
    list('occurrence_photo_recolement', 'Photo lors du récolement', 136),
  ]),
  single('recol_numfiche_recol_prec', 'N° de fiche du récolement précédent', 'text'),
  container('recol_presence_inventaire_c', "Présence à l'inventaire", [
    text('recol_presence_inventaire', "Présence à l'inventaire"),
    text('recol_presence_inventaire_txt', 'Précisions'),
  ]),
  container('numinventaire_expertise', "Expertise du n° d'inventaire", [
    list('numinventaire_marque_etiquette', 'Marqué sur étiquette', 96),
    list('numinventaire_marque_objet', "Marqué sur l'objet", 97),
    list('numinventaire_marque_support', 'Marqué sur un autre support', 98),
    list('numinventaire_nonid', 'Non identifiable', 99),
    text('numinventaire_commentaires', 'Commentaires'),
  ]),
  container('recol_presence_num_c', "Présence du n° d'inventaire", [
    list('recol_presence_num_presence', 'Présent', 123),
    text('recol_presence_num_txt', 'Précisions'),
    text('recol_presence_num_comm', 'Commentaires'),
  ]),
  single('identification_pb', "Problème d'identification", 'list', 108),
  single('presence_bien_precedent', 'Présence au récolement précédent', 'list', 115),
  single('presence_bien', 'Présence du bien', 'list', 115),
  single('recolement_date_precedent', 'Date du récolement précédent', 'date'),
  single('recolement_date', 'Date du récolement', 'date'),
  container('mention_localisation_precedent', 'Localisation (précédent)', [
    list('mention_localisation_prec_loc', 'Localisation précédente', 93),
    date('mention_localisation_prec_date', 'Date'),
  ]),
  container('mention_localisation', 'Localisation (récolement)', [
    list('mention_localisation_loc', 'Localisation', 93),
    date('mention_localisation_date', 'Date'),
  ]),
  container('constatEtat', "Constat d'état", [
    list('etat_global', 'État global', 81),
    text('remarques_etatActuel', 'Remarques'),
    date('constat_date', 'Date du constat'),
  ]),
  single('recol_objet_inventorie_plsfois', 'Inventorié plusieurs fois', 'list', 121),
  single('conformite', 'Conformité', 'list', 53),
  single('source_type', 'Source', 'text'),
  container('inscription_recolement', 'Inscriptions', [
    list('inscription_reco_marque', 'Marque', 84),
    text('inscription_reco', 'Inscription'),
    text('inscription_precisions', 'Précisions'),
  ]),
  single('date_visualisation', 'Date de visualisation', 'date'),
  container('date_validation_recolement_c', 'Date de validation', [
    date('date_validation_recolement_1', 'Validation'),
    date('date_validation_recolement_2', 'Validation (2)'),
  ]),
  // Follow-ups.
  followUp('recol_suite_a_id_c', 'Suite — identification', 'recol_suite_a_id', 119, [
    text('recol_suite_a_id_detail', 'Détail'),
    date('recol_a_recol_suite_dat', 'Date de suite'),
    text('recol_suite_a_id_suite_detail', 'Suite donnée'),
  ]),
  followUp('recol_suites_objet_inv_c', 'Suite — inventorier', 'recol_suites_objet_inv', 128, [
    text('recol_suites_objet_inv_p', 'Précisions'),
    text('recol_suites_inv_suites', 'Suite donnée'),
    date('recol_suites_objet_inv_date', 'Date de suite'),
  ]),
  followUp('recol_suites_objet_marque_c', 'Suite — marquer', 'recol_suites_objet_marque', 130, [
    text('recol_suites_objet_marque_p', 'Précisions'),
    text('recol_suites_objet_m_suite_txt', 'Suite donnée'),
    date('recol_suite_objet_m_suite_date', 'Date de suite'),
  ]),
  followUp('recol_suite_objet_photo_c', 'Suite — photographier', 'recol_suite_objet_photo', 131, [
    text('recol_suite_objet_photo_p', 'Précisions'),
    text('recol_suite_photo_suite', 'Suite donnée'),
    date('recol_suite_photo_date', 'Date de suite'),
  ]),
  followUp('recol_suite_objet_loc_c', 'Suite — localiser', 'recol_suite_objet_loc', 129, [
    text('recol_suite_objet_loc_p', 'Précisions'),
    text('recol_objet_loc_suite_detail', 'Suite donnée'),
    date('recol_objet_loc_suite_date', 'Date de suite'),
  ]),
  followUp('recol_objet_traiter_c', 'Suite — traiter', 'recol_objet_traiter', 132, [
    text('recol_objet_traiter_p', 'Précisions'),
    text('recol_objet_traiter_suite', 'Suite donnée'),
    date('recol_objet_traiter_suitedate', 'Date de suite'),
  ]),
  followUp('recol_suite_a_recol_c', 'Suite — recoler', 'recol_objet_a_recol', 120, [
    text('recol_objet_a_recol_detail', 'Détail'),
    text('recol_a_recol_suite_detail', 'Suite donnée'),
    date('recol_a_recol_suite_date', 'Date de suite'),
  ]),
  followUp('recol_suite_notice_c', 'Suite — notice', 'recol_suite_notice', 118, [
    text('recol_suite_notice_detail', 'Détail'),
    text('recol_suite_notice_suite', 'Suite donnée'),
    date('recol_suite_notice_date', 'Date de suite'),
  ]),
  followUp('recol_suite_rech_c', 'Suite — recherches', 'recol_suite_rech', 124, [
    text('recol_rech_precisions', 'Précisions'),
    text('recol_suite_rech_suivi_detail', 'Suivi'),
    date('recol_suite_rech_suivi_date', 'Date de suite'),
  ]),
  followUp('recol_suites_plaintes_c', 'Suite — plaintes', 'recol_suites_plaintes_plainte', 137, [
    date('recol_suites_plaintes_date', 'Date'),
  ]),
  // Campaigns.
  single('recolement_decennal', 'Récolement décennal', 'text'),
  single('campagne_date_prev', 'Dates prévisionnelles', 'date'),
  container('date_campagne_c', 'Date de campagne', [date('date_campagne_debut', 'Début'), date('date_campagne_fin', 'Fin')]),
  single('campagne_date_pv', 'Date du procès-verbal', 'date'),
  container('campagne_methode_c', 'Méthode', [
    text('campagne_caracteristiques', 'Caractéristiques'),
    text('campagne_moyens', 'Moyens'),
  ]),
  container('campagne_champs_c', 'Champs couverts', [
    text('campagne_champs', 'Champs couverts'),
    text('campagne_champs_remarques', 'Remarques'),
  ]),
  single('campagne_sci', 'Contenu scientifique', 'text'),
  single('campagne_conditionnement', 'Conditionnement des biens', 'text'),
  single('campagne_accessibilite', 'Accessibilité', 'text'),
];

const objectElementList: Element[] = [
  single('domaine', 'Domaine', 'text'),
  container('materiaux_tech_c', 'Matériaux et techniques', [text('materiaux', 'Matériaux'), text('techniques', 'Techniques')]),
  single('description', 'Description', 'text'),
  single('work_dimensions', 'Dimensions', 'text'),
  single('AcquisitionMode', "Mode d'acquisition", 'text'),
  single('date_inventaire', "Date d'inventaire", 'date'),
  single('epoque_saisielibre', 'Époque', 'text'),
  single('nombre_objets', "Nombre d'objets", 'text'),
  container('inscription_c', 'Inscriptions', [text('inscription_type', 'Type'), text('inscription_texte', 'Texte')]),
  single('statut_juridique', 'Statut juridique', 'text'),
];

function byCode(elements: Element[]): Map<string, Element> {
  return new Map(elements.map((e) => [e.code, e]));
}

export const occurrenceElements: ReadonlyMap<string, Element> = byCode(occurrenceElementList);
export const objectElements: ReadonlyMap<string, Element> = byCode(objectElementList);
