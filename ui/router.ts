// Routes live in the address fragment, so navigating never reloads the document.
import { createRouter, createWebHashHistory, type Router, type RouterHistory, type RouteRecordRaw } from 'vue-router';
import CampaignView from './views/CampaignView.vue';
import DashboardView from './views/DashboardView.vue';
import FicheView from './views/FicheView.vue';
import HelpView from './views/HelpView.vue';
import ReportView from './views/ReportView.vue';
import SearchView from './views/SearchView.vue';
import SettingsView from './views/SettingsView.vue';

// No fallback route: an unknown path leaves the main area empty.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'dashboard', component: DashboardView },
  { path: '/settings', name: 'settings', component: SettingsView },
  { path: '/help', name: 'help', component: HelpView },
  { path: '/campaign/:id', name: 'campaign', component: CampaignView, props: true },
  { path: '/campaign/:id/rapport', name: 'report', component: ReportView, props: true },
  { path: '/fiche/:id', name: 'fiche', component: FicheView, props: true },
  { path: '/recherche', name: 'search', component: SearchView },
];

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  // A view opens at its top; going back returns to where the user was.
  return createRouter({ history, routes, scrollBehavior: (_to, _from, saved) => saved ?? { top: 0 } });
}
