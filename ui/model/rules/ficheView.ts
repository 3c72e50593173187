// What the check-record view derives from the cache: photos, editor links.
import type { Fiche } from '../cache';
import { trimTrailingSlashes } from '../../client/text';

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
