// The view tests' harness: the stand-in host and a fresh state for each test, the
// frame (or one view) mounted with a memory-history router over the real routes
// and unmounted after the test, and the sample server when a test wants one.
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
import { installNodeHost, type NodeHost, type NodeHostOptions } from '../support/nodeHost';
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

export interface ViewPeers {
  /** The stand-in host of the running test (a test may put another in its place). */
  host: NodeHost;
}

// What `mountAt` and `mountView` mounted in the running test: unmounted after it.
const mountedWrappers: VueWrapper[] = [];

/**
 * The view tests' set-up for the enclosing block (a file's top level: every
 * test of the file). Before each test: a fresh state and the stand-in host
 * (`options`). After it: every view mounted through this harness unmounted,
 * the host put back, the document emptied. Read `host` inside the hooks and
 * tests: it is filled in when those run.
 */
export function useViewHarness(options: NodeHostOptions = {}): ViewPeers {
  const peers = {} as ViewPeers;
  beforeEach(() => {
    resetState();
    peers.host = installNodeHost(options);
  });
  afterEach(() => {
    for (const wrapper of mountedWrappers.splice(0)) wrapper.unmount();
    peers.host.uninstall();
    document.body.innerHTML = '';
  });
  return peers;
}

export interface SyncedPeers extends ViewPeers {
  server: SampleServer;
}

/**
 * The view harness with a small sample server for the enclosing block: before
 * each test the fresh state is configured for it and synchronised.
 */
export function useSyncedSampleServer(scale = { campaigns: 1, records: 3 }): SyncedPeers {
  const peers = useViewHarness() as SyncedPeers;
  beforeAll(async () => {
    peers.server = await startSampleServer({ scale });
  });
  afterAll(async () => {
    await peers.server.close();
  });
  beforeEach(async () => {
    peers.server.faults.clear();
    configure(peers.server.baseUrl, peers.server.username, peers.server.password);
    await synchronize();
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
  mountedWrappers.push(wrapper);
  await flushPromises();
  return { wrapper, router };
}
