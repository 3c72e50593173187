// Value lists of the check form, with French items. Yes/no lists use the
// idno conventions met on real servers ("oui", "<prefix>_oui", a trailing
// underscore, or labels only) so clients are exercised on each of them.
import type { ListItem, ValueList } from './types';

type ItemSpec = [idno: string, label: string];

const yesNo = (yes = 'oui', no = 'non'): ItemSpec[] => [[yes, 'Oui'], [no, 'Non']];

const listDefinitions: [listId: number, code: string, items: ItemSpec[]][] = [
  [125, 'quorvale_fait', yesNo()],
  [133, 'photo_existante', yesNo('photo_existante_oui', 'photo_existante_non')],
  [135, 'photo_marques', yesNo()],
  [134, 'photo_numinventaire', yesNo('pni_oui', 'pni_non_')],
  [136, 'photo_recolement', yesNo()],
  [96, 'marque_etiquette', yesNo('etiquette_oui', 'etiquette_non')],
  [97, 'marque_objet', yesNo('objet_oui', 'objet_non')],
  [98, 'marque_support', yesNo('support_oui', 'support_non')],
  [99, 'numinventaire_nonid', yesNo('nonid_oui', 'nonid_non')],
  [123, 'presence_numero', [...yesNo(), ['partiel', 'Partiellement lisible']]],
  [108, 'probleme_identification', [...yesNo(), ['nsp', 'Ne sait pas']]],
  [115, 'presence_bien', [
    ['vu', 'Vu'],
    ['vu_deplace', 'Vu, déplacé'],
    ['non_vu', 'Non vu'],
    ['manquant', 'Bien manquant'],
    ['detruit', 'Bien détruit'],
  ]],
  [93, 'localisations', [
    ['reserve_1', 'Réserve 1 (sous-sol)'],
    ['reserve_2', 'Réserve 2 (combles)'],
    ['salle_archeologie', 'Salle 1 — Archéologie'],
    ['salle_beaux_arts', 'Salle 2 — Beaux-arts'],
    ['salle_arts_deco', 'Salle 3 — Arts décoratifs'],
    ['cabinet_arts_graphiques', "Cabinet d'arts graphiques"],
    ['atelier_restauration', 'Atelier de restauration'],
    ['depot_exterieur', 'Dépôt extérieur'],
    ['pret', 'En prêt'],
  ]],
  [81, 'etat_global', [
    ['bon', 'Bon'],
    ['moyen', 'Moyen'],
    ['mauvais', 'Mauvais'],
    ['tres_mauvais', 'Très mauvais'],
    ['non_renseigne', 'Non renseigné'],
  ]],
  [121, 'inventorie_plusieurs_fois', yesNo()],
  [53, 'conformite', yesNo('conforme_oui', 'conforme_non')],
  // Recognised by their labels only.
  [84, 'inscription_marque', yesNo('y', 'n')],
  [119, 'suite_identification', yesNo('a_faire_oui', 'a_faire_non')],
  [128, 'suite_inventorier', yesNo()],
  [130, 'suite_marquer', yesNo()],
  [131, 'suite_photographier', yesNo()],
  [129, 'suite_localiser', yesNo()],
  [132, 'suite_traiter', yesNo('traiter_oui', 'traiter_non')],
  [120, 'suite_recoler', yesNo()],
  [118, 'suite_notice', yesNo()],
  [124, 'suite_recherches', yesNo()],
  [137, 'suite_plaintes', yesNo('plainte_oui', 'plainte_non')],
];

/** The value lists, item ids handed out in declaration order from 200. */
export function buildLists(): Map<number, ValueList> {
  const lists = new Map<number, ValueList>();
  let next = 200;
  for (const [listId, code, entries] of listDefinitions) {
    const items: ListItem[] = entries.map(([idno, label]) => ({ itemId: next++, idno, label }));
    lists.set(listId, { listId, code, items });
  }
  return lists;
}

/** The list item with that id in that list, if any. */
export function findItem(lists: Map<number, ValueList>, listId: number, itemId: number): ListItem | undefined {
  return lists.get(listId)?.items.find((i) => i.itemId === itemId);
}

export function itemByIdno(lists: Map<number, ValueList>, listId: number, idno: string): ListItem {
  const item = lists.get(listId)?.items.find((i) => i.idno === idno);
  if (!item) throw new Error(`list ${listId} has no item ${idno}`);
  return item;
}

/** The presence list's values, worded as the captured Providence 2.0 server's list words them. */
const capturedPresenceLabels: Readonly<Record<string, string>> = {
  vu: 'Bien présent',
  vu_deplace: 'Bien présent, déplacé',
  non_vu: 'Non vu',
  manquant: 'Bien manquant',
  detruit: 'Bien détruit',
};

const presenceListId = 115;

/** Words the presence list's values as the captured server does, or back as built. */
export function wordPresenceList(lists: Map<number, ValueList>, captured: boolean): void {
  const built = listDefinitions.find(([listId]) => listId === presenceListId)![2];
  for (const item of lists.get(presenceListId)?.items ?? []) {
    const original = built.find(([idno]) => idno === item.idno)?.[1];
    if (original === undefined) continue;
    item.label = captured ? (capturedPresenceLabels[item.idno] ?? original) : original;
  }
}
