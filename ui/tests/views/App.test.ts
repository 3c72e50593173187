import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { startSampleServer } from '../../../tools/sample-providence/server';
import { syncState } from '../../model/cache';
import { campaign, fiche } from './seed';
import { configure, mountAt, useViewHarness, type Mounted } from './harness';

let mounted: Mounted | undefined;
const view = useViewHarness();

beforeEach(() => {
  syncState.campaigns = [
    campaign(5, { label: 'Réserves — printemps', fiches: [fiche(3, { label: 'Vase à anses' })] }),
    campaign(6, { label: '' }),
  ];
});

describe('header bar', () => {
  it.each([
    // path, home enabled, back present, title
    ['/', false, false, 'Quorvale'],
    ['/settings', true, true, 'Réglages'],
    ['/help', true, true, 'À propos du récolement'],
    ['/campaign/5', true, true, 'Réserves — printemps'],
    ['/campaign/6', true, true, ''],
    ['/campaign/99', true, true, 'Campagne'],
    ['/campaign/abc', true, true, 'Campagne'],
    ['/fiche/3', true, true, 'Vase à anses'],
    ['/fiche/4', true, true, 'Fiche de récolement'],
    ['/nulle/part', true, true, 'Quorvale'],
  ])('on %s: home enabled %s, back %s, title %j', async (path, homeEnabled, backPresent, title) => {
    mounted = await mountAt(path);
    const { wrapper } = mounted;
    const buttons = wrapper.findAll('header.appbar > *');
    const expectedOrder = backPresent
      ? ['BUTTON topbtn', 'BUTTON back', 'H1 ', 'INPUT search-field', 'BUTTON topbtn', 'BUTTON topbtn', 'BUTTON topbtn']
      : ['BUTTON topbtn', 'H1 ', 'INPUT search-field', 'BUTTON topbtn', 'BUTTON topbtn', 'BUTTON topbtn'];
    expect(buttons.map((b) => `${b.element.tagName} ${b.classes().join(' ')}`)).toEqual(expectedOrder);
    const home = wrapper.find('button[aria-label="Tableau de bord"]');
    expect(home.attributes('title')).toBe('Tableau de bord');
    expect(home.attributes('disabled') === undefined).toBe(homeEnabled);
    expect(wrapper.find('h1').text()).toBe(title);
  });

  it('gives the focus to the title after a navigation, and opens the new view at its top', async () => {
    mounted = await mountAt('/');
    window.scrollTo(0, 400);
    expect(window.scrollY).toBe(400);
    await mounted.router.push('/help');
    await flushPromises();
    expect(document.activeElement).toBe(mounted.wrapper.find('header.appbar h1').element);
    expect(mounted.wrapper.find('h1').attributes('tabindex')).toBe('-1');
    expect(window.scrollY).toBe(0);
  });

  it('shows an empty main area for an unknown path', async () => {
    mounted = await mountAt('/nulle/part');
    expect(mounted.wrapper.find('main').element.children.length).toBe(0);
  });

  it('takes a campaign label as title as soon as a synchronisation brings it in', async () => {
    mounted = await mountAt('/campaign/7');
    expect(mounted.wrapper.find('h1').text()).toBe('Campagne');
    syncState.campaigns = [...syncState.campaigns, campaign(7, { label: 'Salle des bronzes' })];
    await flushPromises();
    expect(mounted.wrapper.find('h1').text()).toBe('Salle des bronzes');
  });

  it('goes to "/" from the back button when the history holds one entry', async () => {
    mounted = await mountAt('/help');
    expect(window.history.length).toBe(1);
    await mounted.wrapper.find('button.back').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/');
  });

  it('navigates to help and settings from their buttons', async () => {
    mounted = await mountAt('/');
    await mounted.wrapper.find('button[title="À propos du récolement"]').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/help');
    await mounted.wrapper.find('button[title="Réglages"]').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/settings');
  });
});

describe('refresh button', () => {
  it('opens the settings and starts nothing while the connection is not configured', async () => {
    mounted = await mountAt('/help');
    await mounted.wrapper.find('button[title="Rafraîchir les données"]').trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/settings');
    expect(view.host.requests).toEqual([]);
    expect(syncState.error).toBe('');
  });

  it('turns its icon and offers to stop while a synchronisation runs', async () => {
    configure();
    syncState.syncing = true;
    mounted = await mountAt('/help');
    const refresh = mounted.wrapper.find('.appbar button[title="Arrêter la synchronisation"]');
    expect(refresh.attributes('disabled')).toBeUndefined();
    expect(refresh.find('svg').classes()).toEqual(['ico', 'spin']);
    expect(refresh.find('.turn').classes()).toEqual(['turn', 'turning']);
    syncState.syncing = false;
    await flushPromises();
    expect(refresh.attributes('title')).toBe('Rafraîchir les données');
    expect(refresh.find('svg').classes()).toEqual(['ico']);
    expect(refresh.find('.turn').classes()).toEqual(['turn']);
  });

  it('stops a synchronisation with a server that never answers, but not on the second click of a double click', async () => {
    const server = await startSampleServer();
    try {
      server.faults.set('login', { hang: true });
      configure(server.baseUrl, server.username, server.password);
      mounted = await mountAt('/');
      const button = () => mounted!.wrapper.find('.appbar .topbtn:has(.turn)');
      await button().trigger('click');
      await vi.waitFor(() => expect(server.requests.length).toBe(1), { timeout: 10000 });
      await flushPromises();
      expect(button().attributes('title')).toBe('Arrêter la synchronisation');
      await button().trigger('click', { detail: 2 });
      await new Promise((resolve) => setTimeout(resolve, 100));
      expect(syncState.syncing).toBe(true);
      await button().trigger('click', { detail: 1 });
      await vi.waitFor(() => expect(syncState.syncing).toBe(false), { timeout: 10000 });
      await flushPromises();
      expect(mounted.wrapper.find('.alert.err').text()).toBe('Synchronisation interrompue.');
      expect(button().attributes('title')).toBe('Rafraîchir les données');
    } finally {
      await server.close();
    }
  });

  it('leaves a failed synchronisation to the dashboard alert', async () => {
    configure('http://127.0.0.1:9/gestion2');
    mounted = await mountAt('/');
    await mounted.wrapper.find('button[title="Rafraîchir les données"]').trigger('click');
    await vi.waitFor(() => expect(syncState.syncing).toBe(false), { timeout: 10000 });
    await flushPromises();
    expect(syncState.error).not.toBe('');
    // The message as it is, then, for a server that cannot be reached, what to check.
    const alert = mounted.wrapper.find('.alert.err');
    expect(alert.element.firstChild?.textContent).toBe(syncState.error);
    expect(syncState.error).toMatch(/^Connexion impossible à /);
    expect(alert.find('.alert-advice').text()).toBe("Vérifiez l'adresse du serveur et la connexion au réseau.");
    expect(mounted.wrapper.find('button[title="Rafraîchir les données"]').attributes('disabled')).toBeUndefined();
  });
});
