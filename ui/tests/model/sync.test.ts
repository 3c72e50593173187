import { describe, expect, it, vi } from 'vitest';
import { startSampleServer, type Fault } from '../../../tools/sample-providence/server';
import { watch } from 'vue';
import { campaignTypeCode, ficheTypeCode, findOccurrencesByType, getItem, signIn } from '../../client/webService';
import { applyFicheDetail, buildCampaign } from '../../model/builders';
import { connectionSettings, copySettings } from '../../model/settings';
import { findFiche, syncState, type Campaign } from '../../model/cache';
import { resetCache } from '../../model/cacheFile';
import { buildFormModel } from '../../model/formModel';
import { saveFicheFields, setDoneStatus } from '../../model/formWrites';
import { doneStatus } from '../../model/outbox';
import { ensureFicheReady } from '../../model/loading';
import { hasLists, listEntries, listOptions } from '../../model/lists';
import { preloadListIds } from '../../model/schema';
import { refreshReadLimit, refreshStoppedText, stopSynchronization, synchronize } from '../../model/sync';
import { useSampleServer } from './sampleSetup';
import { campaignCsv, campaignReport } from '../../model/report';
import { parseDate } from '../../../tools/sample-providence/dates';
import { filterCounts } from '../../model/search';
import { groupStats } from '../../model/stats';

// As a production Providence serves it: a token used by two requests at once dies.
const ctx = useSampleServer({ sharedTokenRace: true });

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
    // Reads end in any order: the last text counts them all and names the record read last.
    expect(progress.texts.filter((t) => t.startsWith(`Fiche ${fiches.length}/${fiches.length} : `))).toHaveLength(1);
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
    // One sign-in per lane and refresh: the second call signed in nowhere.
    expect(ctx.server.requests.filter((r) => r.kind === 'login')).toHaveLength(2 * refreshReadLimit);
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
    ctx.server.faults.set(/type_id%3Acampagne/, { status: 500 });
    await expect(synchronize()).rejects.toThrow('Recherche campagne en échec (HTTP 500).');
    expect(syncState.error).toBe('Recherche campagne en échec (HTTP 500).');
    expect(syncState.campaigns).toEqual([]);
    expect(hasLists(preloadListIds())).toBe(true);
    expect(ctx.host.readStoreFile('data.json')).toBeUndefined();
  });
});

describe('a presence list in the museum’s own words', () => {
  it('counts the captured server’s wording as the values say: present seen, missing and not seen not seen, destroyed neither', async () => {
    ctx.server.faults.capturedPresenceWording(true);
    await synchronize();
    const presenceIdno = (id: number): string => {
      const itemId = Number(ctx.server.data.occurrences.get(id)!.attributes.presence_bien?.[0]?.subs.presence_bien);
      return ctx.server.data.lists.get(115)!.items.find((item) => item.itemId === itemId)?.idno ?? '';
    };
    const fiches = syncState.campaigns.flatMap((c) => c.fiches);
    const expected = (idnos: string[]) => fiches.filter((f) => idnos.includes(presenceIdno(f.id))).length;
    expect(listOptions(115).map((option) => option.label)).toContain('Bien présent');
    const stats = groupStats(syncState.campaigns);
    expect(stats.vus).toBe(expected(['vu', 'vu_deplace']));
    expect(stats.vus).toBeGreaterThan(0);
    const notSeen = syncState.campaigns.reduce((sum, c) => sum + filterCounts(c)['non-vues'], 0);
    expect(notSeen).toBe(expected(['non_vu', 'manquant']));
    expect(syncState.campaigns.flatMap((c) => campaignReport(c).notSeen.map((row) => row.reasons[0]))).not.toContain('Bien présent');
  });
});

describe('dates as a real server reads them, a sortable form beside each', () => {
  it('shows the server’s text of an open date and a year in the report and the CSV, never the sortable form', async () => {
    const id = campaignsOnServer()[0]!.ficheIds[0]!;
    const attributes = ctx.server.data.occurrences.get(id)!.attributes;
    const yes = ctx.server.data.lists.get(131)!.items[0]!.itemId;
    const after = parseDate('après 2020')!;
    const year = parseDate('2020')!;
    attributes.recol_suite_objet_photo_c = [{
      valueId: ctx.server.data.nextValueId++, locale: 'fr_FR',
      subs: { recol_suite_objet_photo: yes, recol_suite_objet_photo_p: null, recol_suite_photo_date: after.display, recol_suite_photo_date_sort_: after.sort },
    }];
    attributes.recolement_date = [{ valueId: ctx.server.data.nextValueId++, locale: 'fr_FR', subs: { recolement_date: year.display, recolement_date_sort_: year.sort } }];
    await synchronize();
    const first = syncState.campaigns[0]!;
    expect(JSON.stringify(findFiche(id)!.attributes?.recol_suite_objet_photo_c)).toContain('2000000000');
    const row = campaignReport(first).followUps.find((r) => r.ficheIdno === findFiche(id)!.idno)!;
    expect(row.reasons).toContain(`Suite — photographier (À faire : Oui ; Date de suite : ${after.display})`);
    const csv = campaignCsv(first);
    expect(csv).toContain(`;${year.display};`);
    expect(csv).not.toMatch(/2000000000|\d\d\/\d\d\/\d{4}/);
  });
});

describe('a front whose application is down', () => {
  it.each<[string, RegExp | 'login', 502 | 503 | 504]>([
    ['at the sign-in', 'login', 503],
    ['at a search', /type_id%3Acampagne/, 502],
    ['at a campaign read', /\/id\/3\?/, 504],
  ])('%s: the refresh says the server is out of reach and keeps the previous campaigns', async (_case, target, proxy) => {
    await synchronize();
    const previous = syncState.campaigns;
    ctx.server.faults.set(target, { proxy });
    const message = `Serveur indisponible (HTTP ${proxy}) : réessayez plus tard.`;
    await expect(synchronize()).rejects.toThrow(message);
    expect(syncState.error).toBe(message);
    expect(syncState.campaigns).toBe(previous);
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
    // Every lane of both refreshes signs in on the 2.0 root; only the first sign-in tried the 1.7 one.
    expect(logins()).toEqual(['/service.php/auth/login', ...Array<string>(2 * refreshReadLimit).fill('/service.php/json/auth/login')]);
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

/** The refresh's reads done one after another, as a reference: campaigns, then their records, a failed record read dropped. */
async function sequentialCampaigns(): Promise<Campaign[]> {
  const settings = copySettings();
  const token = await signIn(settings);
  const hits = await findOccurrencesByType(settings, token, campaignTypeCode);
  const ficheIds = new Set((await findOccurrencesByType(settings, token, ficheTypeCode)).map((hit) => hit.id));
  const campaigns: Campaign[] = [];
  for (const hit of hits) campaigns.push(buildCampaign(hit.id, hit.idno, hit.label, await getItem(settings, token, hit.id), ficheIds));
  for (const fiche of campaigns.flatMap((c) => c.fiches)) {
    try {
      applyFicheDetail(fiche, await getItem(settings, token, fiche.id));
    } catch {
      // dropped
    }
  }
  return campaigns;
}

const itemReadsOf = (id: number) => ctx.server.requests.filter((r) => r.kind === 'item' && new RegExp(`/id/${id}\\?`).test(r.address)).length;

describe('reads in parallel', () => {
  it('ends with the cache a sequential refresh gives, whatever order the answers come in', async () => {
    // A record listed by two campaigns, and answers slowed unevenly so that they come back out of order.
    const [first, second] = campaignsOnServer();
    const shared = first!.ficheIds[0]!;
    second!.ficheIds.push(shared);
    const broken = second!.ficheIds[1]!;
    try {
      ctx.server.faults.latency(5);
      ctx.server.faults.set(/\/id\/(1|\d*[37])\?/, { latencyMs: 40 });
      ctx.server.faults.set(new RegExp(`/id/${broken}\\?`), { status: 500 });
      const expected = JSON.stringify(await sequentialCampaigns());
      ctx.server.requests.length = 0;
      const progress = recordProgress();
      await synchronize();
      progress.stop();

      expect(JSON.stringify(syncState.campaigns)).toBe(expected);
      expect(ctx.file().campaigns).toEqual(JSON.parse(expected));
      expect(itemReadsOf(shared)).toBe(2);
      expect(syncState.campaigns.flatMap((c) => c.fiches).filter((f) => !f.detailLoaded).map((f) => f.id)).toEqual([broken]);

      // i counts the reads ended, once each, in order; the label is one of the step's.
      const campaignLabels = new Set(campaignsOnServer().map((c) => c.label));
      const fiches = syncState.campaigns.flatMap((c) => c.fiches);
      const ficheLabels = new Set(fiches.map((f) => f.label));
      const steps = (prefix: string, n: number, labels: Set<string>) => {
        const texts = progress.texts.filter((t) => t.startsWith(prefix));
        expect(texts).toHaveLength(n);
        texts.forEach((text, index) => {
          const head = `${prefix}${index + 1}/${n} : `;
          expect(text.startsWith(head)).toBe(true);
          expect(labels.has(text.slice(head.length))).toBe(true);
        });
      };
      steps('Campagne ', campaignsOnServer().length, campaignLabels);
      steps('Fiche ', fiches.length, ficheLabels);
    } finally {
      second!.ficheIds.pop();
    }
  });

  it('never has more item reads under way than its limit, and reaches it', async () => {
    ctx.server.faults.latency(20);
    ctx.server.peakInFlight.clear();
    await synchronize();
    expect(ctx.server.peakInFlight.get('item')).toBe(refreshReadLimit);
  });

  it('ends at a failed campaign read: no further read started, the others ended, the previous campaigns kept', async () => {
    await synchronize();
    const previous = syncState.campaigns;
    const file = JSON.stringify(ctx.file());
    ctx.server.faults.set(/\/id\/[2-8]\?/, { latencyMs: 150 });
    ctx.server.faults.set(/\/id\/1\?/, { status: 500 });
    ctx.server.requests.length = 0;
    await expect(synchronize()).rejects.toThrow("Lecture de l'occurrence 1 en échec (HTTP 500).");
    expect(syncState.error).toBe("Lecture de l'occurrence 1 en échec (HTTP 500).");
    expect(syncState.campaigns).toBe(previous);
    expect(JSON.stringify(ctx.file())).toBe(file);
    // Campaigns 2 to 6 were under way with the first; 7 and 8 and the records were never asked.
    const asked = ctx.server.requests.filter((r) => r.kind === 'item').map((r) => Number(/\/id\/(\d+)\?/.exec(r.address)![1]));
    expect(asked.sort((a, b) => a - b)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(syncState.syncing).toBe(false);
  });
});

describe('tokens on a server that kills a token shared by two requests', () => {
  it('completes with one sign-in per lane: no token ever died, so none was signed in again', async () => {
    ctx.server.faults.latency(10);
    await synchronize();
    expect(syncState.error).toBe('');
    expect(syncState.campaigns.flatMap((c) => c.fiches).every((f) => f.detailLoaded)).toBe(true);
    expect(ctx.server.requests.filter((r) => r.kind === 'login')).toHaveLength(refreshReadLimit);
  });

  it('signs a lane in again when a read is answered 401 midway, and reads it once more', async () => {
    ctx.server.faults.latency(5);
    const running = synchronize();
    await vi.waitFor(() => expect(syncState.progress).toMatch(/^Fiche /), { timeout: 20000 });
    // Every token the refresh holds dies at once, as after the server's sessions were purged.
    ctx.server.tokens.clear();
    await running;
    expect(syncState.error).toBe('');
    expect(syncState.campaigns.flatMap((c) => c.fiches).filter((f) => !f.detailLoaded)).toEqual([]);
    expect(ctx.server.requests.filter((r) => r.kind === 'login').length).toBeGreaterThan(refreshReadLimit);
  });

  it('fails a read answered 401 twice, after one more sign-in', async () => {
    ctx.server.faults.set(/type_id%3Acampagne/, { status: 401 });
    await expect(synchronize()).rejects.toThrow('Recherche campagne en échec (HTTP 401).');
    expect(ctx.server.requests.filter((r) => /type_id%3Acampagne/.test(r.address))).toHaveLength(2);
    expect(ctx.server.requests.filter((r) => r.kind === 'login')).toHaveLength(refreshReadLimit + 1);
  });
});

describe('stopping a refresh', () => {
  // `held`: the requests the server holds before the stop. While reading the
  // records every lane is held first, so that no request sent before the stop
  // can reach the server after it and pass for a read started after the stop.
  it.each<[string, RegExp, number]>([
    ['while signing in', /\/auth\/login$/, 1],
    ['while reading the records', /\/item\/ca_occurrences\/id\/1\d\d\?/, refreshReadLimit],
  ])('"Arrêter" %s against a server that never answers ends it and keeps the previous campaigns and lists', async (_case, hung, held) => {
    await synchronize();
    const previous = syncState.campaigns;
    const lists = JSON.stringify(listEntries());
    const file = JSON.stringify(ctx.file());
    ctx.server.faults.set(hung, { hang: true });
    ctx.server.requests.length = 0;
    // Full: every record is read again.
    const running = synchronize('full');
    await vi.waitFor(() => expect(ctx.server.requests.filter((r) => hung.test(r.address)).length).toBe(held), { timeout: 10000 });
    stopSynchronization();
    await expect(running).rejects.toThrow(refreshStoppedText);
    expect([syncState.error, syncState.syncing, syncState.progress]).toEqual([refreshStoppedText, false, '']);
    expect(syncState.campaigns).toBe(previous);
    expect(JSON.stringify(listEntries())).toBe(lists);
    expect(JSON.stringify(ctx.file())).toBe(file);
    // The stop holds: no read is started after it.
    const asked = ctx.server.requests.length;
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(ctx.server.requests.length).toBe(asked);
  });
});

describe('the server changed during a refresh', () => {
  it('keeps nothing of the old server and refreshes from the new one once the old refresh has ended', async () => {
    const other = await startSampleServer({ scale: { campaigns: 2, records: 3 } });
    try {
      ctx.server.faults.latency(30);
      const old = synchronize();
      await vi.waitFor(() => expect(syncState.progress).toMatch(/^Fiche /), { timeout: 20000 });
      Object.assign(connectionSettings, { baseUrl: other.baseUrl, username: other.username, password: other.password });
      await resetCache();
      const fresh = synchronize();
      await old;
      await fresh;

      const onOther = [...other.data.occurrences.values()];
      expect(syncState.campaigns.map((c) => [c.id, c.label, c.fiches.map((f) => f.id)])).toEqual(
        onOther.filter((o) => o.type === 'campagne').map((c) => [c.id, c.label, c.ficheIds]),
      );
      expect(ctx.file().campaigns).toEqual(JSON.parse(JSON.stringify(syncState.campaigns)));
      expect(syncState.error).toBe('');
      // Every item the new server was asked for is one of its own.
      const ownIds = new Set(onOther.map((o) => o.id));
      const asked = other.requests.filter((r) => r.kind === 'item').map((r) => Number(/\/id\/(\d+)\?/.exec(r.address)![1]));
      expect(asked.length).toBeGreaterThan(0);
      expect(asked.every((id) => ownIds.has(id))).toBe(true);
    } finally {
      await other.close();
    }
  });
});

describe('writes made during a refresh', () => {
  it('are in the refreshed cache: the record is read again once they have ended', async () => {
    await synchronize();
    const id = campaignsOnServer()[0]!.ficheIds[0]!;
    await ensureFicheReady(id);
    const before = doneStatus(findFiche(id)!);
    const flipped = before === 'oui' ? 'non' : 'oui';
    const model = buildFormModel(findFiche(id)!);
    model.source_type!.source_type = 'Inventaire relu pendant la synchronisation';

    // The record's refresh read ends early; the last record's read keeps the refresh going.
    const fiches = campaignsOnServer().flatMap((c) => c.ficheIds);
    ctx.server.faults.set(new RegExp(`/id/${fiches.at(-1)!}\\?`), { latencyMs: 1500 });
    ctx.server.requests.length = 0;
    const running = synchronize('full');
    await vi.waitFor(() => expect(itemReadsOf(id)).toBe(1), { timeout: 20000 });
    await setDoneStatus(id, flipped);
    await saveFicheFields(id, model, ['source_type']);
    expect(syncState.syncing).toBe(true);
    await running;

    const fiche = findFiche(id)!;
    expect(doneStatus(fiche)).toBe(flipped);
    expect(JSON.stringify(fiche.attributes?.source_type)).toContain('Inventaire relu pendant la synchronisation');
    expect(ctx.file().campaigns).toEqual(JSON.parse(JSON.stringify(syncState.campaigns)));
  });
});
