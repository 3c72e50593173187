// Mounts the frame (or one view) with a memory-history router over the real routes.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { mount, flushPromises, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, type Router } from 'vue-router';
import { defineComponent, h } from 'vue';
import { RouterView } from 'vue-router';
import { connectionSettings, credentialState, defaultBaseUrl, forgetSettingsStore } from '../../model/settings';
import { resetSyncState } from '../../model/cache';
import { resetPresenceClasses } from '../../model/presence';
import { forgetCacheStore } from '../../model/cacheFile';
import { clearLists } from '../../model/lists';
import { forgetEditorState } from '../../model/ficheEditor';
import { forgetOutboxState, forgetOutboxStore } from '../../model/outbox';
import { forgetFileWriteFailures } from '../../model/fileWrites';
import { forgetClauseChecks, synchronize } from '../../model/sync';
import { createAppRouter } from '../../router';
import { startSampleServer, type SampleServer } from '../../../tools/sample-providence/server';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import App from '../../views/App.vue';

export function resetState(): void {
  resetSyncState();
  forgetClauseChecks();
  forgetEditorState();
  Object.assign(connectionSettings, { baseUrl: defaultBaseUrl, username: '', password: '' });
  clearLists();
  credentialState.keyringAvailable = true;
  // Each test runs on a fresh profile folder: the store handles of an earlier test are stale.
  forgetSettingsStore();
  forgetCacheStore();
  forgetOutboxState();
  forgetOutboxStore();
  forgetFileWriteFailures();
  resetPresenceClasses();
}

export function configure(baseUrl = 'https://ca.example.org/gestion2', username = 'marie', password = 'secret'): void {
  Object.assign(connectionSettings, { baseUrl, username, password });
}

export interface SyncedPeers {
  server: SampleServer;
  host: NodeHost;
}

/**
 * A small sample server for the enclosing block, and before each test a fresh
 * state configured for it and synchronised. Read the peers inside the hooks and
 * tests: they are filled in when those run.
 */
export function useSyncedSampleServer(scale = { campaigns: 1, records: 3 }): SyncedPeers {
  const peers = {} as SyncedPeers;
  beforeAll(async () => {
    peers.server = await startSampleServer({ scale });
  });
  afterAll(async () => {
    await peers.server.close();
  });
  beforeEach(async () => {
    resetState();
    peers.host = installNodeHost();
    peers.server.faults.clear();
    configure(peers.server.baseUrl, peers.server.username, peers.server.password);
    await synchronize();
  });
  afterEach(() => {
    peers.host.uninstall();
  });
  return peers;
}

export interface Mounted {
  wrapper: VueWrapper;
  router: Router;
}

// The views alone, as the frame's main area shows them (route parameters become properties).
const ViewOnly = defineComponent({ render: () => h(RouterView) });

/** Mounts the frame at `path`, attached to the document. */
export function mountAt(path: string): Promise<Mounted> {
  return mountWith(path, App);
}

/** Mounts the view of `path` without the header bar. */
export function mountView(path: string): Promise<Mounted> {
  return mountWith(path, ViewOnly);
}

async function mountWith(path: string, component: typeof App | typeof ViewOnly): Promise<Mounted> {
  const router = createAppRouter(createMemoryHistory());
  await router.push(path);
  await router.isReady();
  const wrapper = mount(component, { global: { plugins: [router] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, router };
}
