import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { collectiveAccessLink, documentLinks, makerLink } from '../../views/helpLinks';
import { setTransport } from '../../host/bridge';
import { mountView, useViewHarness, type Mounted } from './harness';

let mounted: Mounted | undefined;
const view = useViewHarness();

afterEach(() => {
  vi.restoreAllMocks();
});

describe('HelpView', () => {
  it('shows three cards, the keyboard shortcuts and five links with the arrow, all with the address "#"', async () => {
    mounted = await mountView('/help');
    const { wrapper } = mounted;
    expect(wrapper.findAll('.card h2').map((h) => h.text())).toEqual([
      'Le récolement dans les Musées de France', 'À propos de CollectiveAccess', "À propos d'Altrevia", 'Raccourcis clavier',
    ]);
    expect(wrapper.findAll('.card')[0]!.findAll('strong').map((s) => s.text())).toEqual([
      'obligatoire au moins tous les dix ans', 'campagnes', 'fiche par objet',
    ]);
    expect(wrapper.findAll('em').map((e) => e.text())).toEqual(['Auth', 'Find', 'Item']);
    const links = wrapper.findAll('.help-links a');
    expect(links.map((a) => a.text())).toEqual(
      [...documentLinks, collectiveAccessLink, makerLink].map((l) => `${l.text} ↗`),
    );
    expect(links.every((a) => a.attributes('href') === '#')).toBe(true);
    expect([...documentLinks, collectiveAccessLink, makerLink].every((l) => l.url.startsWith('https://'))).toBe(true);
  });

  it('names the trade in its link and shows the program with its version', async () => {
    mounted = await mountView('/help');
    const { wrapper } = mounted;
    expect(wrapper.findAll('.help-links a').map((a) => a.text())).toContain('Récolement (Wikipédia) ↗');
    await vi.waitFor(() => expect(wrapper.find('.about-program').text()).toBe('Quorvale, version 0.4.0'));
  });

  it('hands each link to the opener and stays on "/help"', async () => {
    mounted = await mountView('/help');
    const links = mounted.wrapper.findAll('.help-links a');
    for (const link of links) await link.trigger('click');
    await flushPromises();
    expect(view.host.opened).toEqual([...documentLinks, collectiveAccessLink, makerLink].map((l) => l.url));
    expect(mounted.router.currentRoute.value.path).toBe('/help');
  });

  it('opens a new window of the web view when the opener refuses, silently', async () => {
    setTransport(async () => {
      throw new Error('Command opener|open_url not allowed by ACL');
    });
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    mounted = await mountView('/help');
    await mounted.wrapper.find('.help-links a').trigger('click');
    await flushPromises();
    expect(opened).toHaveBeenCalledWith(documentLinks[0]!.url, '_blank');
    expect(mounted.wrapper.find('.alert').exists()).toBe(false);
  });
});
