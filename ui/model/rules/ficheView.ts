// What the check-record view derives from the cache: neighbours, photos, editor links.
import type { Campaign, Fiche } from '../cache';
import { trimTrailingSlashes } from '../../client/text';

export interface Neighbours {
  /** Index in the campaign's records, −1 without a campaign. */
  position: number;
  previous: Fiche | undefined;
  next: Fiche | undefined;
}

export function neighbours(campaign: Campaign | undefined, id: number): Neighbours {
  if (!campaign) return { position: -1, previous: undefined, next: undefined };
  const position = campaign.fiches.findIndex((fiche) => fiche.id === id);
  return {
    position,
    previous: position > 0 ? campaign.fiches[position - 1] : undefined,
    next: position >= 0 && position < campaign.fiches.length - 1 ? campaign.fiches[position + 1] : undefined,
  };
}

export interface Photo {
  thumb: string;
  full: string;
}

export function photos(fiche: Fiche): Photo[] {
  const media = fiche.object?.media ?? [];
  return media
    .map((item) => ({
      thumb: item.thumbDataUrl || item.thumbUrl || item.fullUrl || '',
      full: item.fullUrl || item.thumbDataUrl || item.thumbUrl || '',
    }))
    .filter((photo) => photo.thumb !== '');
}

export function objectEditorLink(baseUrl: string, fiche: Fiche): string {
  if (fiche.objectId === undefined || fiche.objectId === null || baseUrl === '') return '';
  return `${trimTrailingSlashes(baseUrl)}/index.php/editor/objects/ObjectEditor/Summary/object_id/${fiche.objectId}`;
}

export function recordEditorLink(baseUrl: string, fiche: Fiche): string {
  if (baseUrl === '') return '';
  return `${trimTrailingSlashes(baseUrl)}/index.php/editor/occurrences/OccurrenceEditor/Summary/occurrence_id/${fiche.id}`;
}
