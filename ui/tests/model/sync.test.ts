import { describe, expect, it } from 'vitest';
import type { Fault } from '../../../tools/sample-providence/server';
import { watch } from 'vue';
import { connectionSettings } from '../../model/settings';
import { syncState } from '../../model/cache';
import { hasLists, listEntries, listOptions } from '../../model/lists';
import { preloadListIds } from '../../model/schema';
import { synchronize } from '../../model/sync';
import { useSampleServer } from './sampleSetup';

const ctx = useSampleServer();

function recordProgress(): { texts: string[]; campaignCounts: number[]; stop: () => void } {
  const texts: string[] = [];
  const campaignCounts: number[] = [];
  const stop = watch(
    () => syncState.progress,
    (text) => {
      texts.push(text);
      campaignCounts.push(syncState.campaigns.length);
    },
    { flush: 'sync' },
  );
  return { texts, campaignCounts, stop };
}

const campaignsOnServer = () => [...ctx.server.data.occurrences.values()].filter((o) => o.type === 'campagne');

describe('full refresh against the sample server', () => {
  it('caches every campaign and detailed record, the lists, and reports each step', async () => {
    const progress = recordProgress();
    await synchronize();
    progress.stop();

    const expected = campaignsOnServer();
    expect(syncState.campaigns.map((c) => [c.id, c.label, c.fiches.map((f) => f.id)])).toEqual(
      expected.map((c) => [c.id, c.label, c.ficheIds]),
    );
    const fiches = syncState.campaigns.flatMap((c) => c.fiches);
    expect(fiches.every((f) => f.detailLoaded && f.objectId !== undefined && f.attributes !== undefined)).toBe(true);
    expect(hasLists(preloadListIds())).toBe(true);
    expect(listOptions(125).length).toBeGreaterThan(1);
    expect(syncState.syncedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect([syncState.syncing, syncState.progress, syncState.error]).toEqual([false, '', '']);

    expect(progress.texts.slice(0, 5)).toEqual([
      'Authentification…',
      'Chargement des listes…',
      'Recherche des campagnes…',
      'Recherche des fiches de récolement…',
      `Campagne 1/${expected.length} : ${expected[0]!.label}`,
    ]);
    expect(progress.texts).toContain(`Fiche ${fiches.length}/${fiches.length} : ${fiches.at(-1)!.label}`);
    expect(progress.texts.filter((t) => t.startsWith('Fiche '))).toHaveLength(fiches.length);
    expect(progress.texts.at(-1)).toBe('');

    const file = ctx.file();
    expect(file.campaigns).toHaveLength(expected.length);
    expect(file.syncedAt).toBe(syncState.syncedAt);
    expect(file.listOptions).toEqual(JSON.parse(JSON.stringify(listEntries())));
    expect(ctx.saves()).toBe(1);
  });

  it('returns at once while a refresh runs, and shows the previous campaigns until the end', async () => {
    await synchronize();
    const before = syncState.campaigns.length;
    const progress = recordProgress();
    const running = synchronize();
    const texts = progress.texts.length;
    await synchronize();
    expect(progress.texts.length).toBe(texts);
    expect(syncState.syncing).toBe(true);
    await running;
    progress.stop();
    expect(progress.campaignCounts.slice(0, -1).every((n) => n === before)).toBe(true);
    expect(ctx.server.requests.filter((r) => r.kind === 'login')).toHaveLength(2);
  });

  it('records a refused sign-in in error and keeps the previous campaigns', async () => {
    await synchronize();
    const previous = syncState.campaigns;
    const syncedAt = syncState.syncedAt;
    connectionSettings.password = 'mauvais';
    await expect(synchronize()).rejects.toThrow('Identifiants refusés (401).');
    expect(syncState.error).toBe('Identifiants refusés (401).');
    expect(syncState.campaigns).toBe(previous);
    expect([syncState.syncedAt, syncState.syncing, syncState.progress]).toEqual([syncedAt, false, '']);
  });

  it('drops one unreadable record and caches a failed list as empty', async () => {
    const broken = campaignsOnServer()[1]!.ficheIds[0]!;
    ctx.server.faults.set(new RegExp(`/item/ca_occurrences/id/${broken}\\?`), { status: 500 });
    ctx.server.faults.set(/list_id%3A93(&|$)/, { status: 500 });
    await synchronize();
    const fiches = syncState.campaigns.flatMap((c) => c.fiches);
    expect(fiches.filter((f) => !f.detailLoaded).map((f) => f.id)).toEqual([broken]);
    expect(listOptions(93)).toEqual([]);
    expect(hasLists([93])).toBe(true);
    expect(listOptions(81).length).toBeGreaterThan(0);
    expect(syncState.error).toBe('');
  });

  it('ends with an error when a search fails, after the lists were reloaded', async () => {
    ctx.server.faults.set(/type_id%3Acampagne/, { status: 503 });
    await expect(synchronize()).rejects.toThrow('Recherche campagne en échec (HTTP 503).');
    expect(syncState.error).toBe('Recherche campagne en échec (HTTP 503).');
    expect(syncState.campaigns).toEqual([]);
    expect(hasLists(preloadListIds())).toBe(true);
    expect(ctx.host.readStoreFile('data.json')).toBeUndefined();
  });
});

describe('either generation of web services', () => {
  const logins = () => ctx.server.requests.filter((r) => r.address.endsWith('/auth/login')).map((r) => r.address.replace(/^\/gestion2/, ''));

  it('refreshes the same from a stock 2.0 server, asking the 1.7 path once in the run', async () => {
    await synchronize();
    const on17 = JSON.stringify([syncState.campaigns, listEntries()]);
    ctx.server.faults.api('2.0');
    ctx.server.requests.length = 0;
    await synchronize();
    await synchronize();
    expect(JSON.stringify([syncState.campaigns, listEntries()])).toBe(on17);
    expect(logins()).toEqual(['/service.php/auth/login', '/service.php/json/auth/login', '/service.php/json/auth/login']);
    expect(ctx.server.requests.filter((r) => r.kind !== undefined && r.kind !== 'image').every((r) => r.address.startsWith('/gestion2/service.php/json/'))).toBe(true);
  });

  it.each<[string, Fault, string | RegExp]>([
    ['an HTML page', { nonJson: true }, /JSON/],
    ['a 404 on both roots', { status: 404 }, "Erreur d'authentification (HTTP 404)."],
    ['JSON of another shape', { body: '{"status":"up"}', contentType: 'application/json' }, "Réponse d'authentification invalide."],
    ['the other generation’s refusal on both roots', { body: '{"ok":false,"errors":{"message":"Action is not defined"}}', contentType: 'application/json' }, "Réponse d'authentification invalide."],
  ])('a server that is neither (%s) gets the sign-in message and the cache stays as it was', async (_case, fault, message) => {
    await synchronize();
    const previous = syncState.campaigns;
    const file = JSON.stringify(ctx.file());
    const saves = ctx.saves();
    ctx.server.faults.set(/\/auth\/login$/, fault);
    ctx.server.requests.length = 0;
    await expect(synchronize()).rejects.toThrow(message);
    expect(syncState.error).toMatch(message);
    expect(syncState.campaigns).toBe(previous);
    expect([JSON.stringify(ctx.file()), ctx.saves()]).toEqual([file, saves]);
    // Each root asked once at most: no loop between them.
    expect(logins().length).toBeLessThanOrEqual(2);
    expect(new Set(logins()).size).toBe(logins().length);
  });
});
