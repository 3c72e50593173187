// Cached records built from the server's occurrence items.
import { attributeValues, firstText, preferredLabel, presentCodes, relatedItems } from '../client/readers';
import { checkedObjectRelationshipCode } from '../client/webService';
import type { Campaign, DisplayAttributes, Fiche } from './cache';

/** The display-form attributes of an occurrence item, in member order. */
function collectDisplayAttributes(item: unknown): DisplayAttributes {
  const attributes: DisplayAttributes = {};
  for (const code of presentCodes(item)) {
    Object.defineProperty(attributes, code, {
      value: attributeValues(item, code),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return attributes;
}

export function buildCampaign(
  id: number,
  idno: string,
  label: string,
  item: unknown,
  ficheIds: ReadonlySet<number>,
): Campaign {
  const fiches: Fiche[] = relatedItems(item)
    .occurrences.filter((related) => Number.isFinite(related.id) && ficheIds.has(related.id))
    .map((related) => ({ id: related.id, idno: related.idno ?? '', label: related.label, detailLoaded: false }));
  return {
    id,
    idno,
    label: label !== '' ? label : preferredLabel(item),
    decennal: firstText(item, 'recolement_decennal', 'recolement_decennal'),
    datesPrevisionnelles: firstText(item, 'campagne_date_prev', 'campagne_date_prev'),
    datesEffectives: firstText(item, 'date_campagne_c', 'date_campagne_debut'),
    datePv: firstText(item, 'campagne_date_pv', 'campagne_date_pv'),
    caracteristiques: firstText(item, 'campagne_methode_c', 'campagne_caracteristiques'),
    moyens: firstText(item, 'campagne_methode_c', 'campagne_moyens'),
    champsCouverts: firstText(item, 'campagne_champs_c'),
    attributes: collectDisplayAttributes(item),
    fiches,
  };
}

/** Fills a check record's detail from its occurrence item; edit attributes and object are not touched. */
export function applyFicheDetail(fiche: Fiche, item: unknown): Fiche {
  const related = relatedItems(item);
  const chosen = related.objects.find((o) => o.relationshipTypeCode === checkedObjectRelationshipCode) ?? related.objects[0];
  if (chosen) {
    fiche.objectId = chosen.id;
    fiche.objectLabel = chosen.label;
  } else {
    delete fiche.objectId;
    delete fiche.objectLabel;
  }
  fiche.attributes = collectDisplayAttributes(item);
  fiche.related = related;
  if (fiche.label === '') fiche.label = preferredLabel(item);
  fiche.detailLoaded = true;
  return fiche;
}
