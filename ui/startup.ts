// Start-up of the page: settings, then cache, then the frame — mounted whatever failed.
import { createApp, type App as VueApp } from 'vue';
import type { RouterHistory } from 'vue-router';
import { loadSettings } from './model/settings';
import { loadPresenceClasses } from './model/presence';
import { firstViewMounted, loadCache, openCacheEarly } from './model/cacheFile';
import { confirmLeaving } from './model/ficheEditor';
import { closingNote, loadOutbox } from './model/outbox';
import { startOutboxSender } from './model/outboxSend';
import { createAppRouter } from './router';
import App from './views/App.vue';

declare global {
  interface Window {
    /** Read by the host as the window closes: what to tell the user first, or "". */
    quorvaleClosingNote?: () => string;
  }
}

// Marks for the benchmarks (User Timing entries): the start-up's steps.
function mark(name: string): void {
  performance.mark(`quorvale-${name}`);
}

async function loadStores(): Promise<void> {
  openCacheEarly();
  try {
    await loadSettings();
    await loadPresenceClasses();
    mark('settings-read');
    await loadCache();
    mark('cache-read');
  } catch (error) {
    // What was loaded before the failure stays; defaults and an empty cache stand for the rest.
    console.error('Initialisation', error);
  }
  try {
    await loadOutbox();
  } catch (error) {
    console.error('Initialisation', error);
  }
}

export async function start(target: string | Element = '#app', history?: RouterHistory): Promise<VueApp> {
  await loadStores();
  // Closing the window asks first when edits are not saved (the host closes through the page).
  window.addEventListener('beforeunload', confirmLeaving);
  // Changes waiting to be sent are said before the window goes (they go at the next start).
  window.quorvaleClosingNote = closingNote;
  const app = createApp(App).use(createAppRouter(history));
  app.mount(target);
  mark('mounted');
  firstViewMounted();
  // Changes left waiting by an earlier run go first.
  app.onUnmount(startOutboxSender());
  return app;
}
