// Mounts the frame (or one view) with a memory-history router over the real routes.
import { mount, flushPromises, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, type Router } from 'vue-router';
import { defineComponent, h } from 'vue';
import { RouterView } from 'vue-router';
import { connectionSettings, credentialState, defaultBaseUrl, forgetSettingsStore } from '../../model/settings';
import { resetSyncState } from '../../model/cache';
import { forgetCacheStore } from '../../model/cacheFile';
import { clearLists } from '../../model/lists';
import { forgetEditorState } from '../../model/ficheEditor';
import { createAppRouter } from '../../router';
import App from '../../views/App.vue';

export function resetState(): void {
  resetSyncState();
  forgetEditorState();
  Object.assign(connectionSettings, { baseUrl: defaultBaseUrl, username: '', password: '' });
  clearLists();
  credentialState.keyringAvailable = true;
  // Each test runs on a fresh profile folder: the store handles of an earlier test are stale.
  forgetSettingsStore();
  forgetCacheStore();
}

export function configure(baseUrl = 'https://ca.example.org/gestion2', username = 'marie', password = 'secret'): void {
  Object.assign(connectionSettings, { baseUrl, username, password });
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
