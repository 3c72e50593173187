// French captions of server attribute codes not described by the form schema,
// with a readable fallback made from the code itself.

/** Code → caption, in this order. Several codes share a caption. */
export const attributeLabels: ReadonlyMap<string, string> = new Map([
  ['recolement_decennal', 'Récolement décennal'],
  ['campagne_date_prev', 'Dates prévisionnelles'],
  ['campagne_date_pv', 'Date du procès-verbal'],
  ['date_campagne_c', 'Date de campagne'],
  ['date_campagne_debut', 'Début'],
  ['date_campagne_fin', 'Fin'],
  ['campagne_methode_c', 'Méthode'],
  ['campagne_caracteristiques', 'Caractéristiques'],
  ['campagne_moyens', 'Moyens'],
  ['campagne_sci', 'Contenu scientifique'],
  ['campagne_champs_c', 'Champs couverts'],
  ['campagne_conditionnement', 'Conditionnement des biens'],
  ['campagne_accessibilite', 'Accessibilité'],
  ['recolement_numero_fiche', 'N° de fiche de récolement'],
  ['recolement_numero_fiche_precedent', 'N° de fiche du récolement précédent'],
  ['recolement_nom_objet', "Nom de l'objet récolé"],
  ['recolement_emplacement', 'Emplacement'],
  ['recolement_localisation', 'Localisation'],
  ['recolement_date', 'Date du récolement'],
  ['recolement_vu', 'Vu / non vu'],
  ['recolement_fait', 'Récolement fait'],
  ['recolement_constat_etat', "Constat d'état"],
  ['done', 'Récolement fait'],
  ['presence_bien', 'Présence du bien'],
  ['presence_bien_precedent', 'Présence au récolement précédent'],
  ['identification_pb', "Problème d'identification"],
  ['recol_objet_inventorie_plsfois', 'Inventorié plusieurs fois'],
  ['recol_presence_num_c', "Présence du numéro d'inventaire"],
  ['inscription_recolement', 'Inscriptions'],
  ['mention_localisation', 'Localisation (récolement)'],
  ['mention_localisation_loc', 'Localisation'],
  ['mention_localisation_precedent', 'Localisation (précédent)'],
  ['mention_localisation_prec_loc', 'Localisation précédente'],
  ['numinventaire_expertise', "Expertise du n° d'inventaire"],
  ['numinventaire_marque_etiquette', 'Marqué sur étiquette'],
  ['numinventaire_marque_objet', "Marqué sur l'objet"],
  ['numinventaire_marque_support', 'Marqué sur un autre support'],
  ['numinventaire_nonid', 'Non identifiable'],
  ['occurrence_media', 'Photographie documentaire'],
  ['occurrence_photo_existante', 'Photo existante'],
  ['occurrence_photo_marques', 'Photo des marques'],
  ['occurrence_photo_numinventaire', "Photo du n° d'inventaire"],
  ['occurrence_photo_recolement', 'Photo lors du récolement'],
  ['description', 'Description'],
  ['comments', 'Commentaires'],
  ['domaine', 'Domaine'],
  ['materiaux_tech_c', 'Matériaux et techniques'],
  ['materiaux', 'Matériaux'],
  ['techniques', 'Techniques'],
  ['work_dimensions', 'Dimensions'],
  ['registre_c', "Référence d'inventaire"],
  ['inscription_c', 'Inscriptions'],
  ['precisions_inscriptions', 'Précisions inscriptions'],
  ['AcquisitionMode', "Mode d'acquisition"],
  ['date_inventaire', "Date d'inventaire"],
  ['date_affectation', "Date d'affectation"],
  ['epoque_saisielibre', 'Époque'],
  ['themes_c', 'Thèmes'],
  ['particularite', 'Particularités'],
  ['nombre_objets', "Nombre d'objets"],
  ['otherNumber', 'Autre numéro'],
  ['avisScientifiques', 'Avis scientifiques'],
  ['constatEtat', "Constat d'état"],
]);

/** The table's caption for a code (exact, case-sensitive match), else the humanised code. */
export function attributeLabel(code: string): string {
  return attributeLabels.get(code) ?? humanizeCode(code);
}

function isWordChar(c: string | undefined): boolean {
  return c !== undefined && /^[A-Za-z0-9_]$/.test(c);
}

/**
 * Underscores become spaces (one each); then every character that starts a
 * run of ASCII word characters is raised. Nothing is lowered; non-ASCII
 * letters are not word characters.
 */
export function humanizeCode(code: string): string {
  const spaced = code.replaceAll('_', ' ');
  let out = '';
  for (let i = 0; i < spaced.length; i++) {
    const c = spaced[i]!;
    out += isWordChar(c) && !isWordChar(spaced[i - 1]) ? c.toUpperCase() : c;
  }
  return out;
}
