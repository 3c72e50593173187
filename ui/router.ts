// Routes live in the address fragment, so navigating never reloads the document.
import { createRouter, createWebHashHistory, type Router, type RouterHistory, type RouteRecordRaw } from 'vue-router';
import CampaignView from './views/CampaignView.vue';
import DashboardView from './views/DashboardView.vue';
import FicheView from './views/FicheView.vue';
import HelpView from './views/HelpView.vue';
import { wholeCacheRead } from './model/cacheFile';
import ReportView from './views/ReportView.vue';
import SearchView from './views/SearchView.vue';
import SettingsView from './views/SettingsView.vue';

declare module 'vue-router' {
  interface RouteMeta {
    /** The view reads records beyond the overview's counts: it opens once the whole cache file is read. */
    wholeCache?: boolean;
  }
}

// No fallback route: an unknown path leaves the main area empty.
const routes: RouteRecordRaw[] = [
  { path: '/', name: 'dashboard', component: DashboardView },
  { path: '/settings', name: 'settings', component: SettingsView },
  { path: '/help', name: 'help', component: HelpView },
  { path: '/campaign/:id', name: 'campaign', component: CampaignView, props: true, meta: { wholeCache: true } },
  { path: '/campaign/:id/rapport', name: 'report', component: ReportView, props: true, meta: { wholeCache: true } },
  { path: '/fiche/:id', name: 'fiche', component: FicheView, props: true, meta: { wholeCache: true } },
  { path: '/recherche', name: 'search', component: SearchView, meta: { wholeCache: true } },
];

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  // A view opens at its top; going back returns to where the user was.
  const router = createRouter({ history, routes, scrollBehavior: (_to, _from, saved) => saved ?? { top: 0 } });
  router.beforeEach(async (to) => {
    if (to.meta.wholeCache) await wholeCacheRead();
  });
  return router;
}
