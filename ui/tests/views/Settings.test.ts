import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { connectionSettings, credentialState } from '../../model/settings';
import { syncState } from '../../model/cache';
import { canSave, canTest, serverChanged } from '../../model/rules/settingsForm';
import { startSampleServer, type SampleServer } from '../../../tools/sample-providence/server';
import { installNodeHost } from '../support/nodeHost';
import { campaign, fiche } from './seed';
import { setListOptions } from '../../model/lists';
import { filterCounts } from '../../model/search';
import { configure, mountView, useViewHarness, type Mounted } from './harness';
import { synchronize } from '../../model/sync';

describe('settings form rules', () => {
  it.each([
    // held, typed, changed
    ['https://a.fr/gestion2', 'https://a.fr/gestion2', false],
    ['https://a.fr/gestion2', '  https://a.fr/gestion2///  ', false],
    ['https://a.fr/gestion2//', 'https://a.fr/gestion2', false],
    ['https://a.fr/gestion2', 'https://A.fr/gestion2', true],
    ['https://a.fr/gestion2', 'https://a.fr/gestion3', true],
    [' https://a.fr/gestion2', 'https://a.fr/gestion2', true], // the held address is not trimmed of spaces
  ])('held %j, typed %j: changed %s', (held, typed, changed) => {
    expect(serverChanged(held, typed)).toBe(changed);
  });

  it.each([
    // url, user, pass, busy, test enabled, save enabled
    ['https://a.fr', 'marie', 'pw', false, true, true],
    ['https://a.fr', 'marie', '', false, true, false],
    ['   ', 'marie', 'pw', false, true, true],
    ['', 'marie', 'pw', false, false, false],
    ['https://a.fr', '', 'pw', false, false, false],
    ['https://a.fr', 'marie', 'pw', true, false, false],
  ])('url %j, user %j, pass %j, busy %s: test %s, save %s', (baseUrl, username, password, busy, test, save) => {
    const form = { baseUrl, username, password };
    expect(canTest(form, busy)).toBe(test);
    expect(canSave(form, busy)).toBe(save);
  });
});

describe('SettingsView against the sample server', () => {
  let server: SampleServer;
  let mounted: Mounted | undefined;
  const view = useViewHarness();

  beforeAll(async () => {
    server = await startSampleServer();
  });
  afterAll(async () => {
    await server.close();
  });

  beforeEach(() => {
    server.faults.clear();
  });

  // Before the harness puts the host back: a refresh still running ends first.
  afterEach(async () => {
    await vi.waitFor(() => expect(syncState.syncing).toBe(false), { timeout: 15000 });
  });

  async function fill(baseUrl: string, username: string, password: string): Promise<void> {
    const { wrapper } = mounted!;
    await wrapper.find('#url').setValue(baseUrl);
    await wrapper.find('#user').setValue(username);
    await wrapper.find('#pass').setValue(password);
  }

  function countOf(type: string): number {
    return [...server.data.occurrences.values()].filter((o) => o.type === type).length;
  }

  async function runTest(): Promise<{ kind: string; text: string }> {
    const { wrapper } = mounted!;
    await wrapper.find('button.secondary').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.alert').exists()).toBe(true), { timeout: 10000 });
    const alert = wrapper.find('.alert');
    return { kind: alert.classes().filter((c) => c !== 'alert').join(' '), text: alert.text() };
  }

  it('classes each presence value as its words say, and stores the museum’s change at once', async () => {
    setListOptions(115, ['Bien présent', 'Bien manquant', 'Non vu', 'Bien détruit'].map((label, index) => ({ id: 300 + index, idno: `p${index}`, label })));
    const texts = ['Bien présent', 'Bien détruit', ' Hors liste '];
    syncState.campaigns = [campaign(1, { fiches: texts.map((text, index) => fiche(index + 1, { attributes: { presence_bien: [{ presence_bien: text }] } })) })];
    mounted = await mountView('/settings');
    const { wrapper } = mounted;
    expect(wrapper.find('.presence-classes h2').text()).toBe('Présence du bien : valeurs comptées comme vues');
    const rows = () => wrapper.findAll('.presence-class').map((row) => [row.find('label').text(), (row.find('select').element as HTMLSelectElement).value]);
    expect(rows()).toEqual([
      ['Bien présent', 'vu'], ['Bien manquant', 'non vu'], ['Non vu', 'non vu'], ['Bien détruit', 'autre'], ['Hors liste', 'autre'],
    ]);
    expect(filterCounts(syncState.campaigns[0]!)['non-vues']).toBe(0);

    await wrapper.findAll('.presence-class select')[3]!.setValue('non vu');
    await vi.waitFor(() => expect(JSON.parse(view.host.readStoreFile('config.json') ?? '{}').presenceClasses).toEqual({ 'Bien détruit': 'non vu' }));
    expect(rows()[3]).toEqual(['Bien détruit', 'non vu']);
    expect(filterCounts(syncState.campaigns[0]!)['non-vues']).toBe(1);
  });

  it('draws the form with its ids, attributes and the stored values', async () => {
    configure('https://ca.example.org/gestion2/', 'marie', 'pw');
    mounted = await mountView('/settings');
    const { wrapper } = mounted;
    expect((wrapper.find('#url').element as HTMLInputElement).value).toBe('https://ca.example.org/gestion2/');
    expect(wrapper.find('#url').attributes('placeholder')).toMatch(/^https:\/\/[^/]+\/gestion2$/);
    expect(wrapper.find('#url').attributes('autocapitalize')).toBe('off');
    expect(wrapper.find('#user').attributes('autocorrect')).toBe('off');
    expect(wrapper.find('#pass').attributes('type')).toBe('password');
    expect(wrapper.find('label[for="url"]').text()).toBe("URL de l'instance Providence");
    expect(wrapper.text()).not.toContain('Aucun trousseau');
  });

  it('tests the typed values: "ok" with both counts, saving nothing', async () => {
    mounted = await mountView('/settings');
    await fill(`  ${server.baseUrl}/  `, ` ${server.username} `, server.password);
    const message = await runTest();
    expect(message).toEqual({
      kind: 'ok',
      text: `Connexion réussie : ${countOf('campagne')} campagne(s) et ${countOf('recolement')} fiche(s) de récolement détectées.`,
    });
    expect(view.host.readStoreFile('config.json')).toBeUndefined();
    expect(connectionSettings.username).toBe('');
  });

  it('reports a refused sign-in in the red box', async () => {
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, 'mauvais');
    expect(await runTest()).toEqual({ kind: 'err', text: 'Identifiants refusés (401).' });
    expect(mounted.wrapper.find('.services-found').exists()).toBe(false);
  });

  it.each([
    ['1.7', 'Services web CollectiveAccess 1.7 (/service.php)'],
    ['2.0', 'Services web CollectiveAccess 2.x (/service.php/json)'],
  ] as const)('on a %s server, keeps the message and names the services found on a muted line under it', async (api, line) => {
    server.faults.api(api);
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, server.password);
    const message = await runTest();
    expect(message).toEqual({
      kind: 'ok',
      text: `Connexion réussie : ${countOf('campagne')} campagne(s) et ${countOf('recolement')} fiche(s) de récolement détectées.`,
    });
    const services = mounted.wrapper.find('.alert + p.muted');
    expect(services.text()).toBe(line);
    expect(services.classes()).toContain('small');
    expect(mounted.wrapper.find('.alert').text()).not.toContain('Services web');
    // A failed test afterwards takes the line away with the old message.
    await fill(server.baseUrl, server.username, 'mauvais');
    expect(await runTest()).toEqual({ kind: 'err', text: 'Identifiants refusés (401).' });
    expect(mounted.wrapper.find('p.muted.services-found').exists()).toBe(false);
  });

  it('gives "info" on a server without either occurrence type, and "ok" with 1 and 0', async () => {
    const saved = new Map(server.data.occurrences);
    try {
      server.data.occurrences.clear();
      mounted = await mountView('/settings');
      await fill(server.baseUrl, server.username, server.password);
      expect(await runTest()).toEqual({
        kind: 'info',
        text:
          'Connexion réussie, mais aucune occurrence de type « campagne » ou « recolement » trouvée. ' +
          'Vérifiez que le plugin Ostralis est bien activé sur cette instance.',
      });
      const oneCampaign = [...saved.values()].find((o) => o.type === 'campagne')!;
      server.data.occurrences.set(oneCampaign.id, oneCampaign);
      expect(await runTest()).toEqual({
        kind: 'ok',
        text: 'Connexion réussie : 1 campagne(s) et 0 fiche(s) de récolement détectées.',
      });
    } finally {
      server.data.occurrences.clear();
      for (const [id, occurrence] of saved) server.data.occurrences.set(id, occurrence);
    }
  });

  it('shows "Test en cours…" and disables only the test button while the test runs', async () => {
    server.faults.set('login', { latencyMs: 300 });
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, server.password);
    const testButton = mounted.wrapper.find('button.secondary');
    await testButton.trigger('click');
    expect(testButton.text()).toBe('Test en cours…');
    expect(testButton.attributes('disabled')).toBeDefined();
    expect(mounted.wrapper.find('button.btn:not(.secondary)').attributes('disabled')).toBeUndefined();
    await vi.waitFor(() => expect(testButton.text()).toBe('Tester la connexion'), { timeout: 10000 });
  });

  it('saving the same server keeps the cache and starts no synchronisation', async () => {
    configure(`${server.baseUrl}/`, 'ancien', 'pw');
    syncState.campaigns = [campaign(1)];
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, server.password);
    const requestsBefore = server.requests.length;
    await mounted.wrapper.find('button.btn:not(.secondary)').trigger('click');
    await vi.waitFor(() => expect(mounted!.router.currentRoute.value.path).toBe('/'));
    await flushPromises();
    expect(syncState.campaigns.map((c) => c.id)).toEqual([1]);
    expect(syncState.syncing).toBe(false);
    expect(server.requests.length).toBe(requestsBefore);
    expect(JSON.parse(view.host.readStoreFile('config.json')!)).toEqual({ baseUrl: server.baseUrl, username: server.username });
  });

  it('saving another server empties the cache, then synchronises it in the background', async () => {
    configure('https://ancien.example.org/gestion2', 'marie', 'pw');
    syncState.campaigns = [campaign(424242)];
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, server.password);
    await mounted.wrapper.find('button.btn:not(.secondary)').trigger('click');
    await vi.waitFor(() => expect(mounted!.router.currentRoute.value.path).toBe('/'));
    expect(syncState.campaigns.some((c) => c.id === 424242)).toBe(false);
    await vi.waitFor(() => expect(syncState.campaigns.length).toBe(countOf('campagne')), { timeout: 15000 });
    expect(syncState.error).toBe('');
  });

  it('"Tout resynchroniser" reads every record again, though the cache could be refreshed by what changed', async () => {
    configure(server.baseUrl, server.username, server.password);
    await synchronize();
    mounted = await mountView('/settings');
    const before = server.requests.length;
    const button = mounted.wrapper.findAll('button').find((b) => b.text() === 'Tout resynchroniser')!;
    expect(button.attributes('disabled')).toBeUndefined();
    await button.trigger('click');
    await vi.waitFor(() => expect(mounted!.router.currentRoute.value.path).toBe('/'));
    await vi.waitFor(() => expect(syncState.syncing).toBe(false), { timeout: 15000 });
    const reads = server.requests.slice(before).filter((r) => r.kind === 'item').length;
    expect(reads).toBe(server.data.occurrences.size);
    expect([syncState.lastRefresh?.kind, syncState.error]).toEqual(['full', '']);
  });

  it('"Tout resynchroniser" waits for a configured connection', async () => {
    mounted = await mountView('/settings');
    const button = mounted.wrapper.findAll('button').find((b) => b.text() === 'Tout resynchroniser')!;
    expect(button.attributes('disabled')).toBeDefined();
  });

  it('puts "https://" before an address typed without a scheme and says what to check when it cannot be reached', async () => {
    mounted = await mountView('/settings');
    // The sample server speaks plain HTTP: the https address it is given cannot be reached.
    const bare = server.baseUrl.replace(/^http:\/\//, '');
    await fill(` ${bare} `, server.username, server.password);
    const message = await runTest();
    expect(message.kind).toBe('err');
    expect(message.text).toMatch(new RegExp(`^Connexion impossible à https://${bare.replace(/[.]/g, '\\.')} \\(`));
    expect(mounted.wrapper.find('.alert.err .alert-advice').text()).toBe("Vérifiez l'adresse du serveur et la connexion au réseau.");
    expect((mounted.wrapper.find('#url').element as HTMLInputElement).value).toBe(`https://${bare}`);
    // A refused sign-in is no transport failure: no advice.
    await fill(server.baseUrl, server.username, 'mauvais');
    await runTest();
    expect(mounted.wrapper.find('.alert-advice').exists()).toBe(false);
  });

  describe('a changed address is tested before the save', () => {
    const unreachable = 'http://127.0.0.1:1/gestion2';

    async function askToSave(): Promise<void> {
      configure(server.baseUrl, server.username, server.password);
      syncState.campaigns = [campaign(424242)];
      mounted = await mountView('/settings');
      await fill(unreachable, server.username, server.password);
      await mounted.wrapper.find('button.btn:not(.secondary)').trigger('click');
      await vi.waitFor(() => expect(mounted!.wrapper.find('.save-confirm').exists()).toBe(true), { timeout: 10000 });
      expect(mounted.wrapper.find('.save-confirm p').text()).toBe(
        'Le nouveau serveur ne répond pas correctement. Enregistrer quand même et vider le cache local ?',
      );
      expect(mounted.wrapper.find('.alert.err').text()).toMatch(/^Connexion impossible à http:\/\/127\.0\.0\.1:1\/gestion2 /);
      expect(mounted.router.currentRoute.value.path).toBe('/settings');
    }

    it('cancelling keeps the settings, the stored file and the cache', async () => {
      await askToSave();
      const buttons = mounted!.wrapper.findAll('.save-confirm button');
      expect(buttons.map((b) => b.text())).toEqual(['Enregistrer', 'Annuler']);
      expect(document.activeElement).toBe(buttons[1]!.element);
      await buttons[1]!.trigger('click');
      expect(mounted!.wrapper.find('.save-confirm').exists()).toBe(false);
      await flushPromises();
      expect(connectionSettings.baseUrl).toBe(server.baseUrl);
      expect(view.host.readStoreFile('config.json')).toBeUndefined();
      expect(syncState.campaigns.map((c) => c.id)).toEqual([424242]);
      expect(mounted!.router.currentRoute.value.path).toBe('/settings');
    });

    it('saving anyway stores the address and empties the cache', async () => {
      await askToSave();
      await mounted!.wrapper.find('.save-confirm button').trigger('click');
      await vi.waitFor(() => expect(mounted!.router.currentRoute.value.path).toBe('/'));
      expect(connectionSettings.baseUrl).toBe(unreachable);
      expect(JSON.parse(view.host.readStoreFile('config.json')!)).toMatchObject({ baseUrl: unreachable });
      expect(syncState.campaigns.some((c) => c.id === 424242)).toBe(false);
    });
  });

  it('stays on the view with the store error when the save fails', async () => {
    // The same server: the save goes straight to the store, with no test first.
    configure(server.baseUrl, 'ancien', 'pw');
    view.host.uninstall();
    mounted = await mountView('/settings');
    await fill(server.baseUrl, server.username, server.password);
    await mounted.wrapper.find('button.btn:not(.secondary)').trigger('click');
    await vi.waitFor(() => expect(mounted!.wrapper.find('.alert.err').exists()).toBe(true));
    expect(mounted.wrapper.find('.alert.err').text()).toBe('Hôte indisponible : la page ne tourne pas dans Quorvale.');
    expect(mounted.router.currentRoute.value.path).toBe('/settings');
    view.host = installNodeHost();
  });

  it('tells when no keyring will keep the password', async () => {
    credentialState.keyringAvailable = false;
    mounted = await mountView('/settings');
    expect(mounted.wrapper.find('.alert.info').text()).toBe(
      'Aucun trousseau système disponible : le mot de passe ne sera pas mémorisé après la fermeture.',
    );
  });
});
