// Small cached records for the view tests.
import type { Campaign, Fiche } from '../../model/cache';

export function fiche(id: number, extra: Partial<Fiche> = {}): Fiche {
  return { id, idno: `R-${id}`, label: `Fiche ${id}`, detailLoaded: true, attributes: {}, ...extra };
}

export function doneFiche(id: number, done: 'oui' | 'non'): Fiche {
  return fiche(id, { attributes: { done: [{ done }] } });
}

export function campaign(id: number, extra: Partial<Campaign> = {}): Campaign {
  return {
    id,
    idno: `C-${id}`,
    label: `Campagne ${id}`,
    decennal: '',
    datesPrevisionnelles: '',
    datesEffectives: '',
    datePv: '',
    caracteristiques: '',
    moyens: '',
    champsCouverts: '',
    attributes: {},
    fiches: [],
    ...extra,
  };
}
