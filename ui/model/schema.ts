// The fixed description of the check form: tabs, fields (one server attribute
// each), their sub-values, widgets and value lists. Part of the program, never
// read from the server.

export type Widget = 'checkbox' | 'select' | 'date' | 'text' | 'readonly';

export interface FieldLeaf {
  code: string;
  label: string;
  widget: Widget;
  /** Present on every checkbox and select leaf, on no other. */
  listId?: number;
}

export interface FieldGroup {
  code: string;
  label: string;
  leaves: FieldLeaf[];
}

export interface FieldSection {
  key: 'identification' | 'recolement' | 'suite';
  title: string;
  readonly?: boolean;
  fields: FieldGroup[];
}

/** Id of the yes/no list of the done mark ("Récolement fait"). */
export const doneListId = 125;
/** The value list of the presence of the object ("Présence du bien"). */
export const presenceListId = 115;

function leaf(code: string, label: string, widget: Widget, listId?: number): FieldLeaf {
  return listId === undefined ? { code, label, widget } : { code, label, widget, listId };
}

/** A plain attribute: one leaf carrying the field's own code and label. */
function singleLeafField(code: string, label: string, widget: Widget, listId?: number): FieldGroup {
  return { code, label, leaves: [leaf(code, label, widget, listId)] };
}

/** A container attribute with the given sub-values, in order. */
function groupField(code: string, label: string, leaves: FieldLeaf[]): FieldGroup {
  return { code, label, leaves: [...leaves] };
}

/** A follow-up: the "À faire" checkbox first, then the further leaves (none with a list). */
function followUpField(
  code: string,
  label: string,
  checkboxCode: string,
  listId: number,
  further: [code: string, label: string, widget: Widget][],
): FieldGroup {
  return groupField(code, label, [
    leaf(checkboxCode, 'À faire', 'checkbox', listId),
    ...further.map(([c, l, w]) => leaf(c, l, w)),
  ]);
}

const identification: FieldSection = {
  key: 'identification',
  title: 'Identification',
  readonly: true,
  fields: [
    singleLeafField('recol_designation_contenant', 'Désignation du contenant', 'readonly'),
    singleLeafField('recol_ensemble_complexe', 'Ensemble complexe', 'readonly'),
    singleLeafField('domaine', 'Domaine', 'readonly'),
    groupField('materiaux_tech_c', 'Matériaux et techniques', [
      leaf('materiaux', 'Matériaux', 'readonly'),
      leaf('techniques', 'Techniques', 'readonly'),
    ]),
    singleLeafField('statut_juridique', 'Statut juridique', 'readonly'),
    singleLeafField('objectProductionDate', 'Date de production', 'readonly'),
    singleLeafField('fonctions', 'Fonctions', 'readonly'),
    singleLeafField('useMethod', "Méthode d'utilisation", 'readonly'),
    singleLeafField('redacteur', 'Rédacteur', 'readonly'),
    singleLeafField('validation_notice_date', 'Date de validation de la notice', 'readonly'),
  ],
};

const recolement: FieldSection = {
  key: 'recolement',
  title: 'Récolement',
  fields: [
    groupField('occurrence_media', 'Photographie documentaire', [
      leaf('occurrence_photo_existante', 'Photo existante', 'checkbox', 133),
      leaf('occurrence_photo_marques', 'Photo des marques', 'checkbox', 135),
      leaf('occurrence_photo_numinventaire', "Photo du n° d'inventaire", 'checkbox', 134),
      leaf('occurrence_photo_recolement', 'Photo lors du récolement', 'checkbox', 136),
    ]),
    singleLeafField('recol_numfiche_recol_prec', 'N° de fiche du récolement précédent', 'text'),
    groupField('recol_presence_inventaire_c', "Présence à l'inventaire", [
      leaf('recol_presence_inventaire', "Présence à l'inventaire", 'text'),
      leaf('recol_presence_inventaire_txt', 'Précisions', 'text'),
    ]),
    groupField('numinventaire_expertise', "Expertise du n° d'inventaire", [
      leaf('numinventaire_marque_etiquette', 'Marqué sur étiquette', 'checkbox', 96),
      leaf('numinventaire_marque_objet', "Marqué sur l'objet", 'checkbox', 97),
      leaf('numinventaire_marque_support', 'Marqué sur un autre support', 'checkbox', 98),
      leaf('numinventaire_nonid', 'Non identifiable', 'checkbox', 99),
      leaf('numinventaire_commentaires', 'Commentaires', 'text'),
    ]),
    groupField('recol_presence_num_c', "Présence du n° d'inventaire", [
      leaf('recol_presence_num_presence', 'Présent', 'checkbox', 123),
      leaf('recol_presence_num_txt', 'Précisions', 'text'),
      leaf('recol_presence_num_comm', 'Commentaires', 'text'),
    ]),
    singleLeafField('identification_pb', "Problème d'identification", 'checkbox', 108),
    singleLeafField('presence_bien_precedent', 'Présence au récolement précédent', 'select', 115),
    singleLeafField('presence_bien', 'Présence du bien', 'select', presenceListId),
    singleLeafField('recolement_date_precedent', 'Date du récolement précédent', 'date'),
    singleLeafField('recolement_date', 'Date du récolement', 'date'),
    groupField('mention_localisation_precedent', 'Localisation (précédent)', [
      leaf('mention_localisation_prec_loc', 'Localisation précédente', 'select', 93),
      leaf('mention_localisation_prec_date', 'Date', 'date'),
    ]),
    groupField('mention_localisation', 'Localisation (récolement)', [
      leaf('mention_localisation_loc', 'Localisation', 'select', 93),
      leaf('mention_localisation_date', 'Date', 'date'),
    ]),
    groupField('constatEtat', "Constat d'état", [
      leaf('etat_global', 'État global', 'select', 81),
      leaf('remarques_etatActuel', 'Remarques', 'text'),
      leaf('constat_date', 'Date du constat', 'date'),
    ]),
    singleLeafField('recol_objet_inventorie_plsfois', 'Inventorié plusieurs fois', 'checkbox', 121),
    singleLeafField('conformite', 'Conformité', 'checkbox', 53),
    singleLeafField('source_type', 'Source', 'text'),
    groupField('inscription_recolement', 'Inscriptions', [
      leaf('inscription_reco_marque', 'Marque', 'checkbox', 84),
      leaf('inscription_reco', 'Inscription', 'text'),
      leaf('inscription_precisions', 'Précisions', 'readonly'),
    ]),
    singleLeafField('date_visualisation', 'Date de visualisation', 'date'),
    groupField('date_validation_recolement_c', 'Date de validation', [
      leaf('date_validation_recolement_1', 'Validation', 'date'),
      leaf('date_validation_recolement_2', 'Validation (2)', 'date'),
    ]),
  ],
};

const suite: FieldSection = {
  key: 'suite',
  title: 'Suites',
  fields: [
    followUpField('recol_suite_a_id_c', 'Suite — identification', 'recol_suite_a_id', 119, [
      ['recol_suite_a_id_detail', 'Détail', 'text'],
      ['recol_a_recol_suite_dat', 'Date de suite', 'date'],
      ['recol_suite_a_id_suite_detail', 'Suite donnée', 'text'],
    ]),
    followUpField('recol_suites_objet_inv_c', 'Suite — inventorier', 'recol_suites_objet_inv', 128, [
      ['recol_suites_objet_inv_p', 'Précisions', 'text'],
      ['recol_suites_inv_suites', 'Suite donnée', 'text'],
      ['recol_suites_objet_inv_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suites_objet_marque_c', 'Suite — marquer', 'recol_suites_objet_marque', 130, [
      ['recol_suites_objet_marque_p', 'Précisions', 'text'],
      ['recol_suites_objet_m_suite_txt', 'Suite donnée', 'text'],
      ['recol_suite_objet_m_suite_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suite_objet_photo_c', 'Suite — photographier', 'recol_suite_objet_photo', 131, [
      ['recol_suite_objet_photo_p', 'Précisions', 'text'],
      ['recol_suite_photo_suite', 'Suite donnée', 'text'],
      ['recol_suite_photo_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suite_objet_loc_c', 'Suite — localiser', 'recol_suite_objet_loc', 129, [
      ['recol_suite_objet_loc_p', 'Précisions', 'text'],
      ['recol_objet_loc_suite_detail', 'Suite donnée', 'text'],
      ['recol_objet_loc_suite_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_objet_traiter_c', 'Suite — traiter', 'recol_objet_traiter', 132, [
      ['recol_objet_traiter_p', 'Précisions', 'text'],
      ['recol_objet_traiter_suite', 'Suite donnée', 'text'],
      ['recol_objet_traiter_suitedate', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suite_a_recol_c', 'Suite — recoler', 'recol_objet_a_recol', 120, [
      ['recol_objet_a_recol_detail', 'Détail', 'text'],
      ['recol_a_recol_suite_detail', 'Suite donnée', 'text'],
      ['recol_a_recol_suite_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suite_notice_c', 'Suite — notice', 'recol_suite_notice', 118, [
      ['recol_suite_notice_detail', 'Détail', 'text'],
      ['recol_suite_notice_suite', 'Suite donnée', 'text'],
      ['recol_suite_notice_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suite_rech_c', 'Suite — recherches', 'recol_suite_rech', 124, [
      ['recol_rech_precisions', 'Précisions', 'text'],
      ['recol_suite_rech_suivi_detail', 'Suivi', 'text'],
      ['recol_suite_rech_suivi_date', 'Date de suite', 'date'],
    ]),
    followUpField('recol_suites_plaintes_c', 'Suite — plaintes', 'recol_suites_plaintes_plainte', 137, [
      ['recol_suites_plaintes_date', 'Date', 'date'],
    ]),
  ],
};

/** The three tabs in order: identification, "recolement", "suite". */
export const fieldSections: readonly FieldSection[] = [identification, recolement, suite];

/** The value lists to keep cached: the done list first, then every leaf's list at its first occurrence. */
export function preloadListIds(): number[] {
  const ids = [doneListId];
  for (const section of fieldSections) {
    for (const field of section.fields) {
      for (const l of field.leaves) {
        if (l.listId !== undefined && !ids.includes(l.listId)) ids.push(l.listId);
      }
    }
  }
  return ids;
}

/** The display attributes the counters read: all the overview needs of a record's attributes. */
export const countedAttributeCodes: readonly string[] = [
  'done',
  'presence_bien',
  'identification_pb',
  'recol_objet_inventorie_plsfois',
  'numinventaire_expertise',
];
