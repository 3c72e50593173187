import { afterEach, describe, expect, it } from 'vitest';
import type { Campaign, Fiche } from '../../model/cache';
import { defaultPresenceClass, loadPresenceClasses, resetPresenceClasses, setPresenceClass, type PresenceClass } from '../../model/presence';
import { filterCounts } from '../../model/search';
import { forgetSettingsStore } from '../../model/settings';
import { campaignStats, firstAttributeText, groupStats, isTruthyText } from '../../model/stats';
import { installNodeHost } from '../support/nodeHost';

function fiche(attributes: Fiche['attributes'], detailLoaded = true): Fiche {
  return { id: 1, idno: '', label: '', detailLoaded, ...(attributes ? { attributes } : {}) };
}

function campaign(fiches: Fiche[]): Campaign {
  return {
    id: 1, idno: '', label: '', decennal: '', datesPrevisionnelles: '', datesEffectives: '', datePv: '',
    caracteristiques: '', moyens: '', champsCouverts: '', attributes: {}, fiches,
  };
}

const done = (text: string) => fiche({ done: [{ done: text }] });
const repeat = <T>(n: number, make: () => T) => Array.from({ length: n }, make);

describe('progress statistics', () => {
  it.each([
    [0, 0, 0],
    [1, 8, 13],
    [29, 200, 14],
    [2, 3, 67],
    [1, 2, 50],
  ])('%i done of %i gives %i %%', (doneCount, total, pct) => {
    const fiches = [...repeat(doneCount, () => done('oui')), ...repeat(total - doneCount, () => done('non'))];
    expect(campaignStats(campaign(fiches)).pct).toBe(pct);
  });

  it('computes the group percentage from the sums, not the average', () => {
    const a = campaign([done('oui'), done('non')]);
    const b = campaign(repeat(8, () => fiche({})));
    expect(groupStats([a, b])).toMatchObject({ total: 10, recoles: 1, pct: 10 });
  });

  it.each([
    ['Oui', true], [' TRUE ', true], ['1', true], ['yes', true],
    ['non', false], ['0', false], ['', false], ['ouii', false],
  ])('reads %j as done: %s', (text, expected) => {
    expect(isTruthyText(text)).toBe(expected);
    expect(campaignStats(campaign([done(text)])).recoles).toBe(expected ? 1 : 0);
  });

  it.each<[string, PresenceClass]>([
    ['Vu', 'vu'], ['vus', 'vu'], ['Vu, déplacé', 'vu'], [' VU ', 'vu'], ['Bien présent', 'vu'], ['Présente', 'vu'],
    ['Localisé en réserve', 'vu'], ['Retrouvé', 'vu'],
    ['Non vu', 'non vu'], ['non-vu', 'non vu'], ['Pas vu', 'non vu'], ['NON VU (recherches)', 'non vu'], ['Absent', 'non vu'],
    ['Bien manquant', 'non vu'], ['Introuvable', 'non vu'], ['Disparue', 'non vu'], ['Non localisé', 'non vu'],
    ['Bien détruit', 'autre'], ['Déposé au musée voisin', 'autre'], ['Revue', 'autre'], ['', 'autre'],
  ])('classes presence %j as %j by its words', (text, expected) => {
    expect(defaultPresenceClass(text)).toBe(expected);
  });

  it('counts each counter, with presence texts ordered integer-like first then as met', () => {
    const fiches = [
      fiche({ presence_bien: [{ presence_bien: 'Vu' }], identification_pb: [{ identification_pb: 'oui' }] }),
      fiche({ presence_bien: ['vu'], recol_objet_inventorie_plsfois: [{ z: 'oui', recol_objet_inventorie_plsfois: 'non' }] }),
      fiche({ presence_bien: [{ presence_bien: 'Non vu' }], numinventaire_expertise: [{ numinventaire_marque_objet: 'oui', numinventaire_marque_etiquette: 'oui' }] }),
      fiche({ presence_bien: [{ presence_bien: '12' }], numinventaire_expertise: [{ numinventaire_marque_objet: 'non' }, { numinventaire_marque_etiquette: '1' }] }),
      fiche({ presence_bien: [{ presence_bien: 'Vu' }] }),
      fiche(undefined, false),
    ];
    const stats = campaignStats(campaign(fiches));
    expect(stats).toEqual({
      total: 6, detailLoaded: 5, recoles: 0, vus: 3, problemesIdentification: 1,
      // first sub-value in member order is "z": "oui"
      inventoriesPlusieursFois: 1, marques: 2,
      presence: { '12': 1, Vu: 2, vu: 1, 'Non vu': 1 }, pct: 0,
    });
    expect(Object.keys(stats.presence)).toEqual(['12', 'Vu', 'vu', 'Non vu']);
  });

  it('counts the captured server’s wording by class: present seen, missing and not seen not seen, destroyed neither', () => {
    const texts = ['Bien présent', 'Bien présent', 'Bien manquant', 'Non vu', 'Bien détruit'];
    const counted = campaign(texts.map((text) => fiche({ presence_bien: [{ presence_bien: text }] })));
    expect(campaignStats(counted).vus).toBe(2);
    expect(filterCounts(counted)['non-vues']).toBe(2);
  });

  it('merges presence maps across campaigns', () => {
    const a = campaign([fiche({ presence_bien: ['Vu'] })]);
    const b = campaign([fiche({ presence_bien: ['__proto__'] }), fiche({ presence_bien: ['Vu'] })]);
    const stats = groupStats([a, b]);
    expect(Object.entries(stats.presence)).toEqual([['Vu', 2], ['__proto__', 1]]);
  });

  it('takes the first non-blank text, never falling back when a sub-element is named', () => {
    const f = fiche({ x: ['  ', 3 as unknown as string, { y: ' a ' }, { other: 'b' }, ' c '] });
    expect(firstAttributeText(f, 'x')).toBe('a');
    expect(firstAttributeText(f, 'x', 'other')).toBe('b');
    expect(firstAttributeText(f, 'x', 'missing')).toBe('c');
    expect(firstAttributeText(fiche({ x: [{ other: 'b' }] }), 'x', 'missing')).toBe('');
    expect(firstAttributeText(fiche(undefined), 'x')).toBe('');
  });
});

describe('the museum’s own presence classes', () => {
  afterEach(() => {
    resetPresenceClasses();
    forgetSettingsStore();
  });

  it('changes the counts at once, keeps in "config.json" only what differs from the words, and is read back at start', async () => {
    const host = installNodeHost();
    try {
      const counted = campaign(['Bien détruit', 'Déposé', 'Vu'].map((text) => fiche({ presence_bien: [text] })));
      expect([campaignStats(counted).vus, filterCounts(counted)['non-vues']]).toEqual([1, 0]);
      await setPresenceClass('Bien détruit', 'non vu');
      await setPresenceClass(' Déposé ', 'vu');
      await setPresenceClass('Vu', 'vu');
      expect([campaignStats(counted).vus, filterCounts(counted)['non-vues']]).toEqual([2, 1]);
      expect(JSON.parse(host.readStoreFile('config.json')!).presenceClasses).toEqual({ 'Bien détruit': 'non vu', Déposé: 'vu' });

      // Set back to what its words say, a value leaves the file.
      await setPresenceClass('Déposé', 'autre');
      expect(JSON.parse(host.readStoreFile('config.json')!).presenceClasses).toEqual({ 'Bien détruit': 'non vu' });

      resetPresenceClasses();
      forgetSettingsStore();
      expect(campaignStats(counted).vus).toBe(1);
      await loadPresenceClasses();
      expect(filterCounts(counted)['non-vues']).toBe(1);
    } finally {
      host.uninstall();
    }
  });
});
