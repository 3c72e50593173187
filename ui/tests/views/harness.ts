// Mounts the frame (or one view) with a memory-history router over the real routes.
import { mount, flushPromises, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, type Router } from 'vue-router';
import type { Component } from 'vue';
import { connectionSettings, credentialState, defaultBaseUrl, forgetSettingsStore } from '../../client/settings';
import { clearLists, forgetCacheStore, syncState } from '../../model/cache';
import { createAppRouter } from '../../router';
import App from '../../views/App.vue';

export function resetState(): void {
  Object.assign(syncState, { campaigns: [], syncedAt: '', syncing: false, loadingFiche: false, error: '', progress: '' });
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

/** Mounts `component` (the frame by default) at `path`, attached to the document. */
export async function mountAt(path: string, component: Component = App): Promise<Mounted> {
  const router = createAppRouter(createMemoryHistory());
  await router.push(path);
  await router.isReady();
  const wrapper = mount(component, { global: { plugins: [router] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, router };
}
