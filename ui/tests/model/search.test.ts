import { beforeEach, describe, expect, it } from 'vitest';
import { resetSyncState, syncState, type Fiche } from '../../model/cache';
import {
  buildSearchIndex,
  filterCounts,
  filteredFiches,
  filteredNeighbours,
  nextToDo,
  normalizeSearchText,
  parseFicheFilter,
  searchEntries,
  searchFiches,
  soleMatch,
} from '../../model/search';
import { campaign, doneFiche, fiche } from '../views/seed';

const withObject = (id: number, idno: string, label: string, objectIdno: string, objectLabel: string): Fiche =>
  fiche(id, { idno, label, object: { id: 5000 + id, idno: objectIdno, label: objectLabel, attributes: {}, media: [] } });

const presence = (id: number, text: string, done: 'oui' | 'non' = 'non'): Fiche =>
  fiche(id, { attributes: { done: [{ done }], presence_bien: [{ presence_bien: text }] } });

// A museum's worth of look-alike numbers and labels.
const museum = [
  campaign(1, {
    label: 'Réserve A',
    fiches: [
      withObject(11, 'REC-2024-011', 'Vase à anses', '1902.3.1', 'Vase en céramique'),
      withObject(12, 'REC-2024-012', 'Épée courte', '1902.3.10', 'Glaive'),
      withObject(13, 'REC-2024-013', 'Statuette', '1902.3', 'Statuette féminine'),
      fiche(14, { idno: 'REC-2024-014', label: 'Coffre « Renaissance » <b>', objectLabel: 'Coffre de mariage' }),
    ],
  }),
  campaign(2, {
    label: 'Réserve B',
    // The same record held by a second campaign is found once, under the first.
    fiches: [fiche(13, { idno: 'REC-2024-013', label: 'Statuette' }), fiche(21, { idno: 'X (1)', label: 'Pièce [*] 🏺' })],
  }),
];

describe('normalised search text', () => {
  it.each([
    ['Épée Courte', 'epeecourte'],
    ['  1902 . 3 . 1 ', '1902.3.1'],
    ['ÇA\u00a0VA\tbien', 'cavabien'],
    ['e\u0301te\u0301', 'ete'],
    ['Œuvre', 'œuvre'],
  ])('%j reads as %j', (text, expected) => {
    expect(normalizeSearchText(text)).toBe(expected);
  });
});

describe('finding records', () => {
  const index = buildSearchIndex(museum);
  const ids = (query: string) => searchEntries(index, query).map((entry) => entry.fiche.id);

  it.each([
    ['an exact record number', 'REC-2024-012', [12]],
    ['case, accents and spaces ignored', '  épée  COURTE ', [12]],
    ['an object number, exact first, then numbers starting with it', '1902.3', [13, 11, 12]],
    ['an object number typed with spaces', '1902 . 3 . 10', [12]],
    ['an object label', 'céramique', [11]],
    ['the object label held by the record', 'mariage', [14]],
    ['a part of several labels, in cache order', 'statuette', [13]],
    ['a common part of every number', 'rec-2024', [11, 12, 13, 14]],
    ['nothing', 'pendule', []],
    ['only spaces', '   \t ', []],
    ['the empty text', '', []],
  ])('%s: %j', (_case, query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it.each([
    ['quotes and angle brackets as text', '« renaissance » <b>', [14]],
    ['pattern characters as text', 'x (1)', [21]],
    ['a bracket and a star as text', '[*]', [21]],
    ['a dot is no wild card', 'rec.2024', []],
    ['an emoji', '🏺', [21]],
    ['500 characters', 'a'.repeat(500), []],
  ])('takes any character as text: %s', (_case, query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it.each([
    ['the only record found', 'glaive', 12],
    ['the only exact number among longer ones', '1902.3.1', 11],
    ['the only exact record number', 'REC-2024-013', 13],
    ['none among several without an exact number', 'rec-2024', undefined],
    ['none among several starting with the text', '1902.3.', undefined],
  ])('opens at once %s', (_case, query, expected) => {
    expect(soleMatch(searchEntries(index, query), query)?.fiche.id).toBe(expected);
  });

  it('gives each record once, with the first campaign that holds it', () => {
    const found = searchEntries(index, 'REC-2024-013');
    expect(found.map((entry) => [entry.fiche.id, entry.campaign.label])).toEqual([[13, 'Réserve A']]);
  });

  it('follows the cache: a record brought in or renamed is found at once', () => {
    resetSyncState();
    syncState.campaigns = [campaign(1, { fiches: [fiche(1, { label: 'Aiguière' })] })];
    expect(searchFiches('aiguiere').map((entry) => entry.fiche.id)).toEqual([1]);
    syncState.campaigns[0]!.fiches[0]!.label = 'Bassin';
    syncState.campaigns.push(campaign(2, { fiches: [fiche(2, { label: 'Aiguière' })] }));
    expect(searchFiches('aiguiere').map((entry) => entry.fiche.id)).toEqual([2]);
  });
});

describe('campaign filters', () => {
  const worked = campaign(3, {
    fiches: [
      presence(1, 'Vu', 'oui'),
      presence(2, 'Non vu'),
      presence(3, 'Pas vu', 'oui'),
      doneFiche(4, 'non'),
      fiche(5),
      presence(6, 'Bien manquant'),
      presence(7, 'Bien détruit'),
    ],
  });

  it('counts each filter from the cache; a record without presence text, or classed neither seen nor not seen, is not "non vue"', () => {
    expect(filterCounts(worked)).toEqual({ toutes: 7, 'a-faire': 5, recolees: 2, 'non-vues': 3 });
  });

  it.each([
    ['toutes', '', [1, 2, 3, 4, 5, 6, 7]],
    ['a-faire', '', [2, 4, 5, 6, 7]],
    ['recolees', '', [1, 3]],
    ['non-vues', '', [2, 3, 6]],
    ['a-faire', 'r-5', [5]],
    ['non-vues', 'FICHE   6', [6]],
    ['recolees', '   ', [1, 3]],
  ] as const)('%s with the text %j keeps %j', (filter, text, expected) => {
    expect(filteredFiches(worked, filter, text).map((f) => f.id)).toEqual(expected);
  });

  it.each([
    ['a-faire', 'a-faire'],
    ['non-vues', 'non-vues'],
    ['inconnu', 'toutes'],
    ['A-FAIRE', 'toutes'],
    [undefined, 'toutes'],
    [['a-faire', 'recolees'], 'toutes'],
  ])('reads the address filter %j as %s', (value, expected) => {
    expect(parseFicheFilter(value)).toBe(expected);
  });

  it('walks the filtered list from the record\'s own place, also once it no longer passes the filter', () => {
    expect(filteredNeighbours(worked, 4, 'a-faire', '')).toMatchObject({ previous: { id: 2 }, next: { id: 5 } });
    // Record 3 is done: not in "À faire", still between 2 and 4.
    expect(filteredNeighbours(worked, 3, 'a-faire', '')).toMatchObject({ previous: { id: 2 }, next: { id: 4 } });
    expect(filteredNeighbours(worked, 2, 'recolees', '')).toMatchObject({ previous: { id: 1 }, next: { id: 3 } });
    const ends = filteredNeighbours(worked, 7, 'a-faire', '');
    expect([ends.previous?.id, ends.next]).toEqual([6, undefined]);
    expect(filteredNeighbours(worked, 99, 'toutes', '')).toEqual({ previous: undefined, next: undefined });
  });
});

describe('next record to do', () => {
  const run = campaign(4, { fiches: [doneFiche(1, 'oui'), doneFiche(2, 'non'), doneFiche(3, 'oui'), fiche(4), doneFiche(5, 'oui')] });

  it.each([
    ['the next one not done', 2, 4],
    ['skipping done ones', 1, 2],
    ['wrapping past the end once', 5, 2],
    ['wrapping from the last one to do', 4, 2],
    ['from a record not in the campaign, its first one to do', 99, 2],
  ])('%s', (_case, from, expected) => {
    expect(nextToDo(run, from)?.id).toBe(expected);
  });

  it('gives none when every other record is done, and never the record itself', () => {
    const last = campaign(5, { fiches: [doneFiche(1, 'oui'), fiche(2), doneFiche(3, 'oui')] });
    expect(nextToDo(last, 2)).toBeUndefined();
    expect(nextToDo(last, 1)?.id).toBe(2);
    const allDone = campaign(6, { fiches: [doneFiche(1, 'oui'), doneFiche(2, 'oui')] });
    expect(nextToDo(allDone, 1)).toBeUndefined();
    expect(nextToDo(campaign(7), 1)).toBeUndefined();
    expect(nextToDo(undefined, 1)).toBeUndefined();
  });
});

beforeEach(() => {
  resetSyncState();
});
