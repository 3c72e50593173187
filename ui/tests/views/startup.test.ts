import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import type { App } from 'vue';
import { connectionSettings, defaultBaseUrl } from '../../model/settings';
import { setTransport, type Transport } from '../../host/bridge';
import { syncState } from '../../model/cache';
import { start } from '../../startup';
import { useViewHarness } from './harness';

let app: App | undefined;
const view = useViewHarness({ password: 'pw' });
let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
});
afterEach(() => {
  app?.unmount();
  app = undefined;
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('loads the settings, then the cache, then mounts', async () => {
    view.host.writeStoreFile('config.json', JSON.stringify({ baseUrl: 'https://ca.example.org/gestion2', username: 'marie' }));
    view.host.writeStoreFile('data.json', JSON.stringify({
      campaigns: [{ id: 1, idno: 'C1', label: 'Réserve', decennal: '', datesPrevisionnelles: '', datesEffectives: '',
        datePv: '', caracteristiques: '', moyens: '', champsCouverts: '', attributes: {}, fiches: [] }],
      syncedAt: '', listOptions: [],
    }));
    app = await start(root, createMemoryHistory());
    await flushPromises();
    expect(connectionSettings.username).toBe('marie');
    expect(root.querySelector('.campaign-card h3')?.textContent).toBe('Réserve');
  });

  it('logs a store that cannot be read under "Initialisation" and mounts with the defaults', async () => {
    const failing: Transport = async (service) => {
      if (service === 'store') throw new Error('disque illisible');
      return null;
    };
    const previous = setTransport(failing);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      app = await start(root, createMemoryHistory());
    } finally {
      setTransport(previous);
    }
    await flushPromises();
    expect(logged).toHaveBeenCalledWith('Initialisation', expect.objectContaining({ message: 'disque illisible' }));
    expect(connectionSettings.baseUrl).toBe(defaultBaseUrl);
    expect(syncState.campaigns).toEqual([]);
    expect(root.querySelector('header.appbar h1')?.textContent).toBe('Quorvale');
    expect(root.querySelector('.card.center p')?.textContent).toContain('Bienvenue.');
  });

  it('opens the dashboard before the rest of the cache is read, and a view that reads whole records after it', async () => {
    view.host.writeStoreFile('config.json', JSON.stringify({ baseUrl: 'https://ca.example.org/gestion2', username: 'marie' }));
    const record = { id: 11, idno: 'REC.11', label: 'Vase', detailLoaded: true, objectId: 5,
      attributes: { done: [{ done: 'Oui' }], redacteur: ['M. Lefèvre'] },
      related: { occurrences: [], objects: [{ id: 5, idno: 'INV 1902.3.1', label: 'Vase' }] } };
    view.host.writeStoreFile('data.json', JSON.stringify({
      campaigns: [{ id: 1, idno: 'C1', label: 'Réserve', decennal: '', datesPrevisionnelles: '', datesEffectives: '',
        datePv: '', caracteristiques: '', moyens: '', champsCouverts: '', attributes: {}, fiches: [record] }],
      syncedAt: '', listOptions: [],
    }));
    // No frame is drawn: the rest waits for its fallback timer unless a view asks for it.
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const history = createMemoryHistory();
    app = await start(root, history);
    await flushPromises();
    const shown = syncState.campaigns[0]!.fiches[0]!;
    expect(root.querySelector('.campaign-card .campaign-line strong')?.textContent).toBe('1 / 1');
    expect([shown.attributes, shown.related]).toEqual([{ done: [{ done: 'Oui' }] }, undefined]);
    // The campaign's rows show the inventory number of each record's linked object.
    await app.config.globalProperties.$router.push('/campaign/1');
    expect([shown.related, shown.attributes]).toEqual([record.related, record.attributes]);
    await flushPromises();
    expect(root.textContent).toContain('INV 1902.3.1');
    vi.unstubAllGlobals();
  });
});
