import { beforeEach, describe, expect, it } from 'vitest';
import { resetSyncState, type Fiche } from '../../model/cache';
import { clearLists, restoreLists } from '../../model/lists';
import { ficheLocation, groupByLocation, groupHeading, locationCounts, noLocation } from '../../model/locations';
import { filteredFiches, filteredNeighbours, nextToDo } from '../../model/search';
import { campaign, fiche } from '../views/seed';

/** A record whose display values put it at `place` (no location with ""), done or not. */
function at(id: number, place: string, done: 'oui' | 'non' = 'non'): Fiche {
  const attributes: NonNullable<Fiche['attributes']> = { done: [{ done }] };
  if (place !== '') attributes.mention_localisation = [{ mention_localisation_loc: place, mention_localisation_date: '01/02/2024' }];
  return fiche(id, { attributes });
}

beforeEach(() => {
  resetSyncState();
  clearLists();
});

describe('a record\'s location', () => {
  const object = (attributes: Record<string, string[]>) => ({ id: 9, label: 'Vase', attributes, media: [] });

  it.each([
    ['the location at the check, markup removed', at(1, ' <b>Salle 2</b> '), 'Salle 2'],
    ['the object\'s when the check gives none', fiche(2, { object: object({ localisation: ['Réserve 1'] }) }), 'Réserve 1'],
    ['the check\'s before the object\'s', { ...at(3, 'Salle 4'), object: object({ localisation: ['Réserve 1'] }) }, 'Salle 4'],
    ['none known', fiche(4), ''],
  ])('%s', (_case, record, expected) => {
    expect(ficheLocation(record)).toBe(expected);
  });

  it('follows a saved location in the edit attributes before the display values a refresh left', () => {
    restoreLists([[93, [{ id: 7, idno: 'salle_10', label: 'Salle 10' }]]]);
    const saved = { ...at(1, 'Salle 2'), editAttributes: { mention_localisation: [{ locale: 'fr_FR', mention_localisation_loc: '7' }] } };
    expect(ficheLocation(saved)).toBe('Salle 10');
    // Cleared by a save: no location, whatever the display values still say.
    expect(ficheLocation({ ...saved, editAttributes: {} })).toBe('');
    // An item the cached list does not know: the display values name it.
    expect(ficheLocation({ ...saved, editAttributes: { mention_localisation: [{ locale: 'fr_FR', mention_localisation_loc: 99 }] } })).toBe('Salle 2');
  });
});

describe('grouping by location', () => {
  const rooms = campaign(1, {
    fiches: [at(1, 'Salle 10'), at(2, ''), at(3, 'Salle 2', 'oui'), at(4, 'salle 2'), at(5, 'Réserve'), at(6, 'Salle 10', 'oui'), at(7, 'Salle 2')],
  });

  it('sorts locations naturally, keeps the campaign order within each, and puts records without one last', () => {
    const groups = groupByLocation(rooms.fiches);
    expect(groups.map((group) => [group.location, group.fiches.map((f) => f.id)])).toEqual([
      ['Réserve', [5]],
      ['Salle 2', [3, 7]],
      ['salle 2', [4]],
      ['Salle 10', [1, 6]],
      [noLocation, [2]],
    ]);
    expect(groups.map(groupHeading)).toEqual([
      'Réserve — 0 / 1 récolées',
      'Salle 2 — 1 / 2 récolées',
      'salle 2 — 0 / 1 récolées',
      'Salle 10 — 1 / 2 récolées',
      'Sans localisation — 0 / 1 récolées',
    ]);
    expect(locationCounts(rooms.fiches).map((place) => place.count)).toEqual([1, 2, 1, 2, 1]);
  });

  it('filters by location, "Sans localisation" included, together with the other filters', () => {
    expect(filteredFiches(rooms, 'toutes', '', 'Salle 10').map((f) => f.id)).toEqual([1, 6]);
    expect(filteredFiches(rooms, 'a-faire', '', 'Salle 10').map((f) => f.id)).toEqual([1]);
    expect(filteredFiches(rooms, 'toutes', '', noLocation).map((f) => f.id)).toEqual([2]);
    expect(filteredFiches(rooms, 'toutes', '', 'Cave')).toEqual([]);
  });

  it('walks the grouped order, within the location filtered', () => {
    // Grouped order: 5, 3, 7, 4, 1, 6, 2.
    expect(filteredNeighbours(rooms, 7, 'toutes', '')).toMatchObject({ previous: { id: 3 }, next: { id: 4 } });
    expect(filteredNeighbours(rooms, 5, 'toutes', '').previous).toBeUndefined();
    expect(filteredNeighbours(rooms, 1, 'toutes', '', 'Salle 10')).toMatchObject({ previous: undefined, next: { id: 6 } });
    // A record of another location still has its place in the walk.
    expect(filteredNeighbours(rooms, 4, 'toutes', '', 'Salle 10')).toMatchObject({ previous: undefined, next: { id: 1 } });
  });

  it.each([
    ['the next not done in grouped order', 5, undefined, 7],
    ['wrapping to the first group', 2, undefined, 5],
    ['within the location kept', 1, 'Salle 10', undefined],
    ['from another location, into the one kept', 5, 'Salle 2', 7],
  ])('next to do: %s', (_case, from, place, expected) => {
    const keep = place === undefined ? undefined : (f: Fiche) => ficheLocation(f) === place;
    expect(nextToDo(rooms, from, keep)?.id).toBe(expected);
  });
});
