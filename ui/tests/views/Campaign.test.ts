import { describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { syncState } from '../../model/cache';
import { attributeLabel } from '../../model/labels';
import CampaignView from '../../views/CampaignView.vue';
import { campaign, doneFiche, fiche } from './seed';
import { mountAt, mountView, useViewHarness, type Mounted } from './harness';

let mounted: Mounted | undefined;
useViewHarness();

describe('CampaignView', () => {
  it('shows facts without empty ones, other attributes without the key-fact codes, and record rows', async () => {
    syncState.campaigns = [
      campaign(5, {
        idno: 'CAMP-5',
        label: 'Réserve nord',
        decennal: '2016-2025',
        datePv: '12/06/2024',
        caracteristiques: 'Par salle',
        attributes: {
          recolement_decennal: [{ recolement_decennal: '2016-2025' }],
          campagne_date_pv: ['12/06/2024'],
          campagne_methode_c: [{ campagne_caracteristiques: 'Par salle', campagne_moyens: '2 agents' }],
        },
        fiches: [doneFiche(1, 'oui'), doneFiche(2, 'non'), fiche(3, { label: 'Coffre', idno: '' })],
      }),
    ];
    mounted = await mountView('/campaign/5');
    const { wrapper } = mounted;
    expect(wrapper.find('.card h2').text()).toBe('Réserve nord');
    const facts = wrapper.findAll('.card > dl.kv')[0]!;
    expect(facts.findAll('dt').map((d) => d.text())).toEqual(['Numéro de campagne', 'Récolement décennal', 'Date du procès-verbal']);
    expect(facts.findAll('dd').map((d) => d.text())).toEqual(['CAMP-5', '2016-2025', '12/06/2024']);
    const others = wrapper.findAll('.card > dl.kv')[1]!;
    expect(others.findAll('dt').map((d) => d.text())).toEqual([attributeLabel('campagne_methode_c')]);
    expect(wrapper.findAll('.section-title').map((t) => t.text())).toEqual(['Autres informations', 'Objets à récoler (3)']);

    const rows = wrapper.findAll('.fiche-row');
    expect(rows.map((r) => r.find('.badge.ok').exists())).toEqual([true, false, false]);
    expect(rows[0]!.find('.badge.ok').attributes('title')).toBe('Récolement fait');
    expect(rows[0]!.find('.badge.ok').text()).toBe('✓');
    expect(rows[2]!.find('.chev').text()).toBe('›');
    await rows[2]!.trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/fiche/3');
  });

  it('rows are links that show the object\'s inventory number and location under the label when cached', async () => {
    syncState.campaigns = [
      campaign(6, {
        fiches: [
          fiche(1, {
            label: 'Vase',
            idno: 'REC-1',
            detailLoaded: true,
            objectId: 70,
            object: { id: 70, idno: '1902.3.1', label: 'Vase', attributes: {}, media: [] },
            attributes: { mention_localisation: [{ mention_localisation_loc: 'Réserve A' }] },
          }),
          fiche(2, { label: 'Coupe', idno: 'REC-2' }),
        ],
      }),
    ];
    mounted = await mountView('/campaign/6');
    const rows = mounted.wrapper.findAll('.fiche-row');
    expect(rows.map((r) => r.element.tagName)).toEqual(['A', 'A']);
    expect(rows.map((r) => r.attributes('href'))).toEqual(['/fiche/1', '/fiche/2']);
    expect(rows[0]!.findAll('.t > div').map((d) => d.classes()[0])).toEqual(['name', 'object-line', 'idno']);
    expect(rows[0]!.find('.object-line').text()).toBe("N° d'inventaire : 1902.3.1 · Localisation : Réserve A");
    expect(rows[0]!.find('.idno').text()).toBe('REC-1');
    expect(rows[1]!.find('.object-line').exists()).toBe(false);
  });

  it('shows an empty campaign with zeros, the zero count and "Aucune fiche rattachée."', async () => {
    syncState.campaigns = [campaign(5)];
    mounted = await mountView('/campaign/5');
    const { wrapper } = mounted;
    expect(wrapper.find('.card strong').text()).toBe('0 / 0 (0 %)');
    expect(wrapper.text()).not.toContain('⚠');
    expect(wrapper.text()).not.toContain('Autres informations');
    expect(wrapper.find('.section-title').text()).toBe('Objets à récoler (0)');
    expect(wrapper.find('div.muted.small').text()).toBe('Aucune fiche rattachée.');
  });

  it('warns about records without detail and follows the cache', async () => {
    syncState.campaigns = [campaign(5, { fiches: [fiche(1), fiche(2, { detailLoaded: false })] })];
    mounted = await mountView('/campaign/5');
    expect(mounted.wrapper.find('p.small.muted').text()).toContain('⚠ 1/2 fiches détaillées en cache');
    syncState.campaigns[0]!.fiches[1]!.detailLoaded = true;
    await flushPromises();
    expect(mounted.wrapper.text()).not.toContain('⚠');
  });

  it.each(['/campaign/99', '/campaign/abc'])('gives the "Campagne introuvable" card on %s', async (path) => {
    syncState.campaigns = [campaign(5)];
    mounted = await mountView(path);
    expect(mounted.wrapper.find('.card.center p.muted').text()).toBe(
      "Campagne introuvable. Elle n'est peut-être pas encore synchronisée.",
    );
    await mounted.wrapper.find('.btn.secondary').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/');
  });

  it('follows a new id without being re-created', async () => {
    syncState.campaigns = [campaign(5, { label: 'Cinq' }), campaign(6, { label: 'Six' })];
    mounted = await mountAt('/campaign/5');
    const view = mounted.wrapper.findComponent(CampaignView);
    await mounted.router.push('/campaign/6');
    await flushPromises();
    expect(mounted.wrapper.findComponent(CampaignView).vm.$.uid).toBe(view.vm.$.uid);
    expect(mounted.wrapper.find('.card h2').text()).toBe('Six');
    expect(mounted.wrapper.find('h1').text()).toBe('Six');
  });
});
