// Start-up of the page: settings, then cache, then the frame — mounted whatever failed.
import { createApp } from 'vue';
import { loadSettings } from './client/settings';
import { loadCache } from './model/cache';
import { createAppRouter } from './router';
import App from './views/App.vue';
import './theme/theme.css';

async function loadStores(): Promise<void> {
  try {
    await loadSettings();
    await loadCache();
  } catch (error) {
    // What was loaded before the failure stays; defaults and an empty cache stand for the rest.
    console.error('Initialisation', error);
  }
}

export async function start(): Promise<void> {
  await loadStores();
  createApp(App).use(createAppRouter()).mount('#app');
}

void start();
