// The facts of a campaign shown by its view.
import type { Campaign, Fiche } from '../cache';
import { inventoryNumber, localisation } from '../report';

export interface KeyFact {
  label: string;
  value: string;
}

/** Codes already told by the key facts, never repeated under "Autres informations". */
const keyFactCodes: ReadonlySet<string> = new Set([
  'recolement_decennal',
  'campagne_date_prev',
  'date_campagne_c',
  'campagne_champs_c',
  'campagne_date_pv',
]);

export function keyFacts(campaign: Campaign): KeyFact[] {
  const facts: KeyFact[] = [
    { label: 'Numéro de campagne', value: campaign.idno },
    { label: 'Récolement décennal', value: campaign.decennal },
    { label: 'Dates prévisionnelles', value: campaign.datesPrevisionnelles },
    { label: 'Dates effectives', value: campaign.datesEffectives },
    { label: 'Champs couverts', value: campaign.champsCouverts },
    { label: 'Date du procès-verbal', value: campaign.datePv },
  ];
  return facts.filter((fact) => fact.value !== '');
}

export function otherAttributes(campaign: Campaign): [string, unknown[]][] {
  return Object.entries(campaign.attributes).filter(([code]) => !keyFactCodes.has(code)) as [string, unknown[]][];
}

/** The checked object's inventory number and location, as far as the cache knows them; "" when it knows neither. */
export function objectLine(fiche: Fiche): string {
  const parts: string[] = [];
  const number = inventoryNumber(fiche);
  const place = localisation(fiche);
  if (number !== '') parts.push(`N° d'inventaire : ${number}`);
  if (place !== '') parts.push(`Localisation : ${place}`);
  return parts.join(' · ');
}
