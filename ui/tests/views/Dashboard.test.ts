import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { syncState } from '../../model/cache';
import { decadeGroups, mosaicTiles, syncedAtText, tileBrightness } from '../../model/rules/dashboard';
import { campaign, doneFiche, fiche } from './seed';
import { configure, mountAt, mountView, useSyncedSampleServer, useViewHarness, type Mounted } from './harness';

describe('dashboard derivations', () => {
  it('groups campaigns by decade, greater name first, "Sans décennie" after letters-vs-digits collation', () => {
    const groups = decadeGroups([
      campaign(1, { decennal: '2006-2015' }),
      campaign(2, { decennal: '2016-2025' }),
      campaign(3),
      campaign(4, { decennal: '2006-2015' }),
    ]);
    expect(groups.map((g) => [g.name, g.campaigns.map((c) => c.id)])).toEqual([
      ['Sans décennie', [3]],
      ['2016-2025', [2]],
      ['2006-2015', [1, 4]],
    ]);
  });

  it('gives the brightness table around the highlight, wrapping at the ends', () => {
    const factors = Array.from({ length: 90 }, (_, k) => tileBrightness(k, 0, 90));
    expect(factors[0]).toBe(1.6);
    expect([factors[1], factors[89]]).toEqual([1.32, 1.32]);
    expect([factors[2], factors[88]]).toEqual([1.12, 1.12]);
    expect(factors.filter((f) => f === 1).length).toBe(85);
    expect(tileBrightness(0, 45, 90)).toBe(1);
    expect(tileBrightness(3, 0, 0)).toBe(1);
  });

  it('fills exactly 90 tiles from however many thumbnails, and none without', () => {
    expect(mosaicTiles([])).toEqual([]);
    expect(mosaicTiles(['a'])).toEqual(Array(90).fill('a'));
    const three = mosaicTiles(['a', 'b', 'c']);
    expect(three.length).toBe(90);
    expect(three.slice(0, 4)).toEqual(['a', 'b', 'c', 'a']);
  });

  it('formats the last synchronisation in fr-FR, and shows an unreadable time as stored', () => {
    expect(syncedAtText('')).toBe('');
    expect(syncedAtText('2026-12-15T09:05:03.120Z')).toBe(new Date('2026-12-15T09:05:03.120Z').toLocaleString('fr-FR'));
    expect(syncedAtText('2026-12-15T09:05:03.120Z')).toMatch(/^15\/12\/2026 \d\d:05:03$/);
    expect(syncedAtText('hier soir')).toBe('hier soir');
  });
});

describe('DashboardView', () => {
  let mounted: Mounted | undefined;
  const view = useViewHarness();

  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows only the welcome card when not configured, whatever the cache holds', async () => {
    syncState.campaigns = [campaign(1, { fiches: [fiche(2, { objectId: 9 })] })];
    syncState.error = 'Erreur';
    mounted = await mountView('/');
    expect(mounted.wrapper.findAll('.page > *').length).toBe(1);
    expect(mounted.wrapper.find('.card.center p').text()).toBe(
      "Bienvenue. Configurez d'abord la connexion à votre instance CollectiveAccess.",
    );
    expect(view.host.requests).toEqual([]);
    await mounted.wrapper.find('.btn').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/settings');
  });

  it.each([
    ['syncing with a progress text', { syncing: true, progress: 'Campagne 1/2 : Salle A' }, 'Campagne 1/2 : Salle A'],
    ['syncing without progress text', { syncing: true }, 'Synchronisation…'],
  ])('hides the campaigns while %s, the error staying above', async (_name, state, text) => {
    configure();
    Object.assign(syncState, { campaigns: [campaign(1)], error: 'Identifiants refusés (401).', ...state });
    mounted = await mountView('/');
    const children = mounted.wrapper.findAll('.page > *');
    expect(children.map((c) => c.classes().join(' '))).toEqual(['alert err', 'card center']);
    expect(mounted.wrapper.find('.spinner-lg').exists()).toBe(true);
    expect(mounted.wrapper.find('p.muted').text()).toBe(text);
  });

  it('shows the progress at most every tenth of a second, the latest text after a burst, and offers to stop', async () => {
    configure();
    Object.assign(syncState, { campaigns: [campaign(1)], syncing: true, progress: 'Fiche 1/500 : A' });
    mounted = await mountView('/');
    const line = () => mounted!.wrapper.find('.card.center p.muted').text();
    expect(line()).toBe('Fiche 1/500 : A');
    expect(mounted.wrapper.find('.card.center button').text()).toBe('Arrêter');
    vi.useFakeTimers();
    try {
      vi.advanceTimersByTime(200);
      for (let i = 2; i <= 60; i++) syncState.progress = `Fiche ${i}/500 : B${i}`;
      await flushPromises();
      // The first change of the burst shows at once, the rest waits for the next tick.
      expect(line()).toBe('Fiche 2/500 : B2');
      vi.advanceTimersByTime(99);
      await flushPromises();
      expect(line()).toBe('Fiche 2/500 : B2');
      vi.advanceTimersByTime(1);
      await flushPromises();
      expect(line()).toBe('Fiche 60/500 : B60');
    } finally {
      vi.useRealTimers();
    }
  });

  it('offers a first synchronisation when the cache is empty', async () => {
    configure();
    mounted = await mountView('/');
    expect(mounted.wrapper.find('.card.center p').text()).toBe('Aucune campagne en cache.');
    expect(mounted.wrapper.find('.btn').text()).toBe('Synchroniser maintenant');
  });

  it('draws groups with their progress, tiles and cards, and collapses a group', async () => {
    configure();
    syncState.syncedAt = 'pas une date';
    syncState.campaigns = [
      campaign(1, { decennal: '2016-2025', datesPrevisionnelles: 'printemps 2024', fiches: [doneFiche(10, 'oui'), fiche(11)] }),
      campaign(2, { decennal: '2016-2025' }),
    ];
    mounted = await mountView('/');
    const { wrapper } = mounted;
    expect(wrapper.find('.thumb-mosaic').exists()).toBe(false);
    expect(wrapper.find('p.muted.small').text()).toBe('Dernière synchronisation : pas une date');
    const section = wrapper.find('section.decennal-section');
    expect(section.find('.section-title span').text()).toBe('Récolement décennal 2016-2025');
    expect(section.find('.decennal-progress strong').text()).toBe('50 %');
    expect(section.findAll('.stats .stat').map((s) => s.text())).toEqual([
      '2campagne(s)', '2objets à récoler', '1récolés', '50 %réalisé',
    ]);
    const cards = section.findAll('.campaign-card');
    expect(cards[0]!.find('p.small.muted').text()).toBe('Prévisionnel : printemps 2024');
    expect(cards[0]!.find('strong.small').text()).toBe('1 / 2');
    expect(cards[1]!.find('.badge').text()).toBe('0 fiche');
    expect(cards[1]!.find('.progress').exists()).toBe(false);

    const toggle = section.find('.collapse-toggle');
    expect([toggle.text(), toggle.attributes('title'), toggle.attributes('aria-expanded')]).toEqual(['−', 'Replier', 'true']);
    await toggle.trigger('click');
    expect([toggle.text(), toggle.attributes('title'), toggle.attributes('aria-expanded')]).toEqual(['+', 'Déplier', 'false']);
    expect((section.find('.collapsible-body').element as HTMLElement).style.display).toBe('none');
    expect(section.find('.decennal-progress').isVisible()).toBe(true);

    await cards[1]!.trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/campaign/2');
  });

  it('moves the highlight every 400 ms after 3 s, and cancels both timers when left', async () => {
    vi.useFakeTimers();
    configure();
    const withThumb = fiche(10, { object: { id: 1, label: 'o', attributes: {}, media: [], thumbDataUrl: 'data:image/png;base64,AA' } });
    syncState.campaigns = [campaign(1, { fiches: [withThumb] })];
    mounted = await mountView('/');
    const tiles = () => mounted!.wrapper.findAll('.thumb-mosaic img');
    expect(tiles().length).toBe(90);
    expect(mounted.wrapper.find('.thumb-mosaic').attributes('aria-hidden')).toBe('true');
    expect(tiles()[0]!.attributes('style')).toContain('brightness(1.6)');
    await vi.advanceTimersByTimeAsync(3399);
    expect(tiles()[0]!.attributes('style')).toContain('brightness(1.6)');
    await vi.advanceTimersByTimeAsync(1);
    expect(tiles()[1]!.attributes('style')).toContain('brightness(1.6)');
    expect(tiles()[89]!.attributes('style')).toContain('brightness(1.12)');
    mounted.wrapper.unmount();
    mounted = undefined;
    expect(vi.getTimerCount()).toBe(0);
  });

  it('never arms the step timer when left before 3 s', async () => {
    vi.useFakeTimers();
    const setIntervalSpy = vi.spyOn(globalThis, 'setInterval');
    mounted = await mountView('/');
    await vi.advanceTimersByTimeAsync(2999);
    mounted.wrapper.unmount();
    mounted = undefined;
    await vi.advanceTimersByTimeAsync(10000);
    expect(setIntervalSpy).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    setIntervalSpy.mockRestore();
  });
});

describe('the dashboard after "Rafraîchir"', () => {
  const peers = useSyncedSampleServer({ campaigns: 1, records: 10 });
  let mounted: Mounted | undefined;

  it('counts another registrar’s done mark, read again alone', async () => {
    const { server } = peers;
    const records = syncState.campaigns[0]!.fiches.map((f) => server.data.occurrences.get(f.id)!);
    const yes = server.data.lists.get(125)!.items.find((item) => item.idno === 'oui')!.itemId;
    const target = records.find((o) => o.attributes.done?.[0]?.subs.done !== yes)!;
    const marked = () => records.filter((o) => o.attributes.done?.[0]?.subs.done === yes).length;
    mounted = await mountAt('/');
    const count = () => mounted!.wrapper.find('.campaign-card strong.small').text();
    expect(count()).toBe(`${marked()} / 10`);

    target.attributes.done = [{ valueId: server.data.nextValueId++, locale: 'fr_FR', subs: { done: yes } }];
    target.modifiedAt = Date.now();
    server.requests.length = 0;
    await mounted.wrapper.find('button[title="Rafraîchir les données"]').trigger('click');
    await vi.waitFor(() => expect(count()).toBe(`${marked()} / 10`), { timeout: 15000 });
    await vi.waitFor(() => expect(syncState.syncing).toBe(false), { timeout: 15000 });
    const reads = server.requests.filter((r) => r.kind === 'item').map((r) => Number(/\/id\/(\d+)\?/.exec(r.address)![1]));
    // The changed record is read beside its campaign: in either order.
    expect(reads.sort((a, b) => a - b)).toEqual([syncState.campaigns[0]!.id, target.id].sort((a, b) => a - b));
  });
});
