import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, type VueWrapper } from '@vue/test-utils';
import { connectionSettings } from '../../model/settings';
import { setTransport } from '../../host/bridge';
import { findFiche, syncState } from '../../model/cache';
import type { SampleServer } from '../../../tools/sample-providence/server';
import { campaign, fiche } from './seed';
import { configure, mountAt, mountView, useSyncedSampleServer, useViewHarness, type Mounted } from './harness';
import { fieldRow as row } from '../support/fieldRow';

let mounted: Mounted | undefined;

describe('FicheView from the cache alone', () => {
  useViewHarness();
  beforeEach(() => {
    // Every record is ready for editing and every list cached: opening makes no request.
    const ready = { detailLoaded: true, editAttributes: {} } as const;
    syncState.campaigns = [
      campaign(1, { fiches: [fiche(10, ready), fiche(11, { ...ready, objectId: 77, objectLabel: 'Vase' }), fiche(12, ready)] }),
      campaign(2, { label: 'Seule', fiches: [fiche(20, ready)] }),
    ];
  });

  it.each([
    // id, previous enabled, next enabled, position text
    [10, false, true, 'Fiche 1 / 3'],
    [11, true, true, 'Fiche 2 / 3'],
    [12, true, false, 'Fiche 3 / 3'],
    [20, false, false, 'Fiche 1 / 1'],
  ])('record %i: previous %s, next %s, %s', async (id, previous, next, position) => {
    mounted = await mountView(`/fiche/${id}`);
    const [back, forward] = mounted.wrapper.findAll('.nav-fiches .iconbtn');
    expect(back!.attributes('disabled') === undefined).toBe(previous);
    expect(forward!.attributes('disabled') === undefined).toBe(next);
    expect(mounted.wrapper.find('.pos').text()).toBe(position);
  });

  it('builds both editor links without doubled slashes', async () => {
    configure('https://ca.example.org/gestion2///');
    mounted = await mountView('/fiche/11');
    expect(mounted.wrapper.find('dd a.small').attributes()).toMatchObject({
      href: 'https://ca.example.org/gestion2/index.php/editor/objects/ObjectEditor/Summary/object_id/77',
      target: '_blank',
    });
    expect(mounted.wrapper.find('dd').text()).toBe('Vase ↗ fiche objet');
    await vi.waitFor(() => expect(mounted!.wrapper.find('.save-bar').exists()).toBe(true));
    expect(mounted.wrapper.find('.save-bar a').attributes('href')).toBe(
      'https://ca.example.org/gestion2/index.php/editor/occurrences/OccurrenceEditor/Summary/occurrence_id/11',
    );
  });

  it('shows "—" without an object, and still offers the record link', async () => {
    configure();
    mounted = await mountView('/fiche/10');
    expect(mounted.wrapper.find('dd span.muted').text()).toBe('—');
    expect(mounted.wrapper.find('dd a').exists()).toBe(false);
    await vi.waitFor(() => expect(mounted!.wrapper.find('.save-bar a').exists()).toBe(true));
  });

  it('shows the spinner while the detail of a record not yet detailed loads', async () => {
    syncState.campaigns[0]!.fiches[0]!.detailLoaded = false;
    configure();
    // A host that never answers keeps the detail load running.
    const previous = setTransport(() => new Promise(() => undefined));
    try {
      mounted = await mountView('/fiche/10');
      expect(syncState.loadingFiche).toBe(true);
      expect(mounted.wrapper.find('.center p').text()).toBe('Chargement du détail…');
      expect(mounted.wrapper.find('.kv').exists()).toBe(false);
    } finally {
      setTransport(previous);
      syncState.loadingFiche = false;
    }
  });

  it('opens the photo window with the focus; Escape and the backdrop close it, the image does not', async () => {
    syncState.campaigns[0]!.fiches[1]!.object = {
      id: 77, label: 'Vase', attributes: {},
      media: [
        { isPrimary: true, thumbDataUrl: 'data:image/png;base64,AA', fullUrl: 'https://img/full1.jpg' },
        { isPrimary: false },
        { isPrimary: false, thumbUrl: 'https://img/t2.jpg' },
      ],
    };
    mounted = await mountView('/fiche/11');
    const { wrapper } = mounted;
    const thumbs = wrapper.findAll('.thumb-strip .thumb');
    expect(thumbs.map((t) => t.find('img').attributes('alt'))).toEqual(["Photo 1 de l'objet", "Photo 2 de l'objet"]);
    await thumbs[0]!.trigger('click');
    await flushPromises();
    const modal = wrapper.find('.photo-modal');
    expect(modal.find('img').attributes('src')).toBe('https://img/full1.jpg');
    // A modal dialog: the focus moves into it, onto its close button, and comes back to the thumbnail.
    expect(modal.attributes('role')).toBe('dialog');
    expect(modal.attributes('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(modal.find('.photo-close').element);
    await modal.find('img').trigger('click');
    expect(wrapper.find('.photo-modal').exists()).toBe(true);
    await modal.trigger('keydown', { key: 'Escape' });
    expect(wrapper.find('.photo-modal').exists()).toBe(false);
    expect(document.activeElement).toBe(thumbs[0]!.element);
    await thumbs[1]!.trigger('click');
    expect(wrapper.find('.photo-modal img').attributes('src')).toBe('https://img/t2.jpg');
    await wrapper.find('.photo-modal').trigger('click');
    expect(wrapper.find('.photo-modal').exists()).toBe(false);
  });

  it('moving to the next record closes the photo and drops the changes', async () => {
    syncState.campaigns[0]!.fiches[0]!.object = { id: 1, label: 'o', attributes: {}, media: [{ isPrimary: true, thumbUrl: 'https://t' }] };
    mounted = await mountView('/fiche/10');
    const { wrapper } = mounted;
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true));
    await row(wrapper, 'Source').find('input').setValue('Registre');
    expect(wrapper.find('.save-bar').text()).toContain('Modifications non enregistrées');
    await wrapper.find('.thumb').trigger('click');
    await wrapper.findAll('.nav-fiches .iconbtn')[1]!.trigger('click');
    await vi.waitFor(() => expect(mounted!.router.currentRoute.value.path).toBe('/fiche/11'));
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true));
    expect(wrapper.find('.photo-modal').exists()).toBe(false);
    expect(wrapper.find('.save-bar').text()).not.toContain('Modifications non enregistrées');
    expect(wrapper.find('.save-bar .btn').attributes('disabled')).toBeDefined();
  });

  it('never shows the previous record\'s form on a record brought in after opening', async () => {
    mounted = await mountView('/fiche/10');
    const { wrapper } = mounted;
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true));
    await row(wrapper, 'Source').find('input').setValue('Registre');
    await mounted.router.push('/fiche/30');
    await flushPromises();
    expect(wrapper.find('.card.center p').text()).toBe('Fiche introuvable.');
    syncState.campaigns[1]!.fiches.push(fiche(30, { detailLoaded: true, editAttributes: {} }));
    await flushPromises();
    expect(wrapper.find('h2').text()).toBe('Fiche 30');
    expect(wrapper.find('.save-bar').exists()).toBe(false);
    expect(wrapper.findAll('input').some((input) => (input.element as HTMLInputElement).value === 'Registre')).toBe(false);
  });

  it('says "Fiche introuvable." for an unknown record', async () => {
    mounted = await mountView('/fiche/999');
    expect(mounted.wrapper.find('.card.center p.muted').text()).toBe('Fiche introuvable.');
  });
});

describe('FicheView against the sample server', () => {
  const peers = useSyncedSampleServer();
  let server: SampleServer;
  beforeEach(() => {
    ({ server } = peers);
  });

  function firstId(): number {
    return syncState.campaigns[0]!.fiches[0]!.id;
  }

  async function openFirst(): Promise<VueWrapper> {
    mounted = await mountAt(`/fiche/${firstId()}`);
    const { wrapper } = mounted;
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });
    return wrapper;
  }

  it('writes the done mark, disables both segments meanwhile, and a click on the active one sends nothing', async () => {
    const wrapper = await openFirst();
    server.faults.set('put', { latencyMs: 200 });
    const [oui, non] = wrapper.findAll('.done-seg');
    const target = wrapper.find('.done-seg.oui.active').exists() ? non! : oui!;
    const value = target === oui ? 'oui' : 'non';
    await target.trigger('click');
    expect(wrapper.find('.done-control > span').text()).toBe('Enregistrement…');
    expect(wrapper.findAll('.done-seg').every((s) => s.attributes('disabled') !== undefined)).toBe(true);
    await vi.waitFor(() => expect(wrapper.find(`.done-seg.${value}.active`).exists()).toBe(true), { timeout: 10000 });
    await vi.waitFor(() => expect(wrapper.find('.done-seg').attributes('disabled')).toBeUndefined());
    const before = server.requests.length;
    await wrapper.find(`.done-seg.${value}`).trigger('click');
    await flushPromises();
    expect(server.requests.length).toBe(before);
    expect(syncState.error).toBe('');
  });

  it('saves, shows "✓ Enregistré", and the server holds the value', async () => {
    const wrapper = await openFirst();
    const saveButton = wrapper.find('.save-bar .btn');
    expect(saveButton.attributes('disabled')).toBeDefined();
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    expect(saveButton.attributes('disabled')).toBeUndefined();
    await saveButton.trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.ok-text').text()).toBe('✓ Enregistré');
    expect(saveButton.attributes('disabled')).toBeDefined();
    const stored = server.data.occurrences.get(firstId())!.attributes.source_type;
    expect(stored?.map((v) => v.subs.source_type)).toEqual(['Registre 1902']);
  });

  it('keeps what was typed while the save was in flight: still shown, still dirty', async () => {
    const wrapper = await openFirst();
    server.faults.set('put', { latencyMs: 300 });
    const source = () => row(wrapper, 'Source').find('input');
    const remarks = () => row(wrapper, "Constat d'état").findAll('input[type="text"]')[0]!;
    await source().setValue('Registre');
    await wrapper.find('.save-bar .btn').trigger('click');
    expect(wrapper.find('.save-bar .btn').text()).toBe('Enregistrement…');
    await source().setValue('Registre ancien');
    await remarks().setValue('Fêlure');
    await vi.waitFor(() => expect(wrapper.find('.save-bar .btn').text()).toBe('Enregistrer les modifications'), { timeout: 10000 });
    await flushPromises();
    expect(syncState.error).toBe('');
    expect((source().element as HTMLInputElement).value).toBe('Registre ancien');
    expect((remarks().element as HTMLInputElement).value).toBe('Fêlure');
    expect(wrapper.find('.save-bar').text()).toContain('Modifications non enregistrées');
    expect(wrapper.find('.ok-text').exists()).toBe(false);
    expect(wrapper.find('.save-bar .btn').attributes('disabled')).toBeUndefined();
    // The first value reached the server; the second one goes with the next save.
    expect(server.data.occurrences.get(firstId())!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre']);
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expect(server.data.occurrences.get(firstId())!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre ancien']);
  });

  it('names the altered leaf in the alert and keeps the entries', async () => {
    const wrapper = await openFirst();
    server.faults.set('put', { alter: { codes: ['source_type'], how: 'suffix' } });
    await row(wrapper, 'Source').find('input').setValue('Registre');
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.alert.err').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.alert.err').text()).toBe(
      "Le serveur n'a pas enregistré : Source. Modification refusée côté CollectiveAccess.",
    );
    expect((row(wrapper, 'Source').find('input').element as HTMLInputElement).value).toBe('Registre');
    expect(wrapper.find('.save-bar').text()).toContain('Modifications non enregistrées');
    expect(wrapper.find('.save-bar .btn').attributes('disabled')).toBeUndefined();
  });

  it('shows the client message when the detail cannot load, and no form', async () => {
    const id = firstId();
    findFiche(id)!.detailLoaded = false;
    connectionSettings.baseUrl = 'http://127.0.0.1:9/gestion2';
    mounted = await mountAt(`/fiche/${id}`);
    await vi.waitFor(() => expect(mounted!.wrapper.find('.alert.err').exists()).toBe(true), { timeout: 10000 });
    expect(mounted.wrapper.find('.save-bar').exists()).toBe(false);
    expect(mounted.wrapper.find('.kv').exists()).toBe(true);
  });
});
