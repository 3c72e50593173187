// Shared set-up of the server-backed model tests: a sample Providence server,
// the Node stand-in for the host, the connection pointing at the server and an
// empty cache.
import { beforeEach } from 'vitest';
import { connectionSettings } from '../../model/settings';
import { resetSyncState, syncState, type Fiche } from '../../model/cache';
import { forgetCacheStore } from '../../model/cacheFile';
import { clearLists } from '../../model/lists';
import { forgetClauseChecks } from '../../model/sync';
import type { SampleServerOptions } from '../../../tools/sample-providence/server';
import { useSamplePeers, type SamplePeers } from '../support/samplePeers';

export interface SampleContext extends SamplePeers {
  /** The data file as written, parsed. */
  file(): { campaigns: unknown[]; syncedAt: string; listOptions: unknown[]; lastRefresh?: unknown };
  saves(): number;
}

export function useSampleServer(options: SampleServerOptions = {}): SampleContext {
  const context = useSamplePeers(options) as SampleContext;
  beforeEach(() => {
    forgetCacheStore();
    forgetClauseChecks();
    clearLists();
    resetSyncState();
    Object.assign(connectionSettings, {
      baseUrl: context.server.baseUrl,
      username: context.server.username,
      password: context.server.password,
    });
  });
  context.file = () => JSON.parse(context.host.readStoreFile('data.json') ?? 'null');
  context.saves = () => context.host.saves.get('data.json') ?? 0;
  return context;
}

/** Ids of the server's check records, in id order. */
export function ficheIdsOnServer(ctx: SampleContext): number[] {
  return [...ctx.server.data.occurrences.values()].filter((o) => o.type === 'recolement').map((o) => o.id).sort((a, b) => a - b);
}

/** Caches the given check records as listed (no detail), in one campaign. */
export function cacheListed(ctx: SampleContext, ids: number[], extra: Partial<Fiche> = {}): void {
  syncState.campaigns = [
    {
      id: 1, idno: 'CAMP', label: 'Campagne', decennal: '', datesPrevisionnelles: '', datesEffectives: '', datePv: '',
      caracteristiques: '', moyens: '', champsCouverts: '', attributes: {},
      fiches: ids.map((id) => ({ id, idno: '', label: ctx.server.data.occurrences.get(id)!.label, detailLoaded: false, ...extra })),
    },
  ];
}
