// The header bar's title for the current route.
import { findCampaign, findFiche } from '../cache';

export function routeTitle(routeName: string | null | undefined, id: string | undefined): string {
  switch (routeName) {
    case 'settings':
      return 'Réglages';
    case 'help':
      return 'À propos du récolement';
    case 'search':
      return 'Recherche';
    case 'campaign':
    case 'report':
      return findCampaign(Number(id))?.label ?? 'Campagne';
    case 'fiche':
      return findFiche(Number(id))?.label ?? 'Fiche de récolement';
    default:
      return 'Quorvale';
  }
}
