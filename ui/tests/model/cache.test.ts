import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installNodeHost, type NodeHost } from '../support/nodeHost';
import type { Campaign, Fiche } from '../../model/cache';
import { applyFicheDetail, buildCampaign } from '../../model/builders';
import { findCampaign, findCampaignOfFiche, findFiche, resetSyncState, syncState } from '../../model/cache';
import { forgetCacheStore, loadCache, persistCache, resetCache } from '../../model/cacheFile';
import { openStore, storeSave, storeSet } from '../../host/store';
import { clearLists, hasLists, listEntries, listOptions, restoreLists } from '../../model/lists';
import { campaignStats, firstAttributeText } from '../../model/stats';
import type { JsonValue } from '../../host/store';

let host: NodeHost;

beforeEach(() => {
  forgetCacheStore();
  clearLists();
  resetSyncState();
  host = installNodeHost();
});
afterEach(() => host.uninstall());

function fiche(id: number, extra: Partial<Fiche> = {}): Fiche {
  return { id, idno: `REC.${id}`, label: `Fiche ${id}`, detailLoaded: false, ...extra };
}

function campaign(id: number, fiches: Fiche[]): Campaign {
  return {
    id, idno: `CAMP.${id}`, label: `Campagne ${id}`, decennal: '', datesPrevisionnelles: '', datesEffectives: '',
    datePv: '', caracteristiques: '', moyens: '', champsCouverts: '', attributes: {}, fiches,
  };
}

const fileJson = () => JSON.parse(host.readStoreFile('data.json')!) as Record<string, unknown>;

/** A new run: fresh modules, the same data folder. */
async function nextRun() {
  vi.resetModules();
  const again = (await import('../support/nodeHost')).installNodeHost({ dataDir: host.dataDir });
  return { again, cache: await import('../../model/cache'), cacheFile: await import('../../model/cacheFile') };
}

const objectSummary = (id: number) => ({ id, idno: `OBJ.${id}`, label: `Objet ${id}`, attributes: {}, thumbDataUrl: 'data:image/png;base64,AA', media: [] });

describe('the cache file', () => {
  it('holds exactly the three keys, leaves unset properties out, and reads back in a new run', async () => {
    syncState.campaigns = [
      campaign(7, [
        fiche(1, { detailLoaded: true, objectId: 5, objectLabel: 'Vase', attributes: { mix: [{ zeta: 'z', alpha: 'a' }] } }),
        fiche(2),
      ]),
    ];
    syncState.syncedAt = '2026-12-15T10:00:00.000Z';
    restoreLists([[125, [{ id: 230, idno: 'oui', label: 'Oui' }]], [93, []]]);
    expect(firstAttributeText(findFiche(1)!, 'mix')).toBe('z');
    await persistCache();

    const file = fileJson();
    expect(Object.keys(file)).toEqual(['campaigns', 'syncedAt', 'listOptions']);
    expect(file.listOptions).toEqual([[125, [{ id: 230, idno: 'oui', label: 'Oui' }]], [93, []]]);
    const stored = (file.campaigns as Campaign[])[0]!.fiches;
    expect(Object.keys(stored[1]!).sort()).toEqual(['detailLoaded', 'id', 'idno', 'label']);

    const { again, cache, cacheFile } = await nextRun();
    const lists = await import('../../model/lists');
    const stats = await import('../../model/stats');
    await cacheFile.loadCache();
    expect(cache.syncState.syncedAt).toBe('2026-12-15T10:00:00.000Z');
    expect(cache.syncState.campaigns.map((c) => c.fiches.map((f) => f.id))).toEqual([[1, 2]]);
    expect(lists.listEntries()).toEqual([[125, [{ id: 230, idno: 'oui', label: 'Oui' }]], [93, []]]);
    expect(lists.hasLists([125, 93])).toBe(true);
    await cacheFile.wholeCacheRead();
    // The store writes nested members sorted: the first sub-value is now "alpha".
    expect(stats.firstAttributeText(cache.findFiche(1)!, 'mix')).toBe('a');
    again.uninstall();
  });

  it('reads the records before their objects; a write or a record opened meanwhile loses no object', async () => {
    const object = objectSummary;
    syncState.campaigns = [
      campaign(7, [fiche(1, { objectId: 5, object: object(5) }), fiche(2), fiche(3, { objectId: 6, object: object(6) })]),
      campaign(8, []),
      campaign(9, [fiche(3, { objectId: 6, object: object(6) })]),
    ];
    await persistCache();
    const written = host.readStoreFile('data.json');

    const { again, cache, cacheFile } = await nextRun();
    await cacheFile.loadCache();
    expect(cache.syncState.campaigns[0]!.fiches[0]!.object).toBeUndefined();
    // Opened from the server before the objects are back: its own object stays.
    cache.syncState.campaigns[2]!.fiches[0]!.object = object(60);
    const writing = cacheFile.persistCache();
    await cacheFile.wholeCacheRead();
    expect(cache.syncState.campaigns.map((c) => c.fiches.map((f) => f.object?.id))).toEqual([[5, undefined, 6], [], [60]]);
    await writing;
    cache.syncState.campaigns[2]!.fiches[0]!.object = object(6);
    await cacheFile.persistCache();
    expect(again.readStoreFile('data.json')).toBe(written);
    again.uninstall();
  });

  it('lets background work wait for the objects without bringing their read before the first paint', async () => {
    const object = objectSummary(5);
    syncState.campaigns = [campaign(7, [fiche(1, { objectId: 5, object })])];
    await persistCache();

    const { again, cache, cacheFile } = await nextRun();
    // No frame is drawn during the test: the objects wait for the fallback timer.
    vi.stubGlobal('requestAnimationFrame', () => 0);
    await cacheFile.loadCache();
    vi.unstubAllGlobals();
    let settled = false;
    void cacheFile.wholeCacheRead('afterPaint').then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect([settled, cache.syncState.campaigns[0]!.fiches[0]!.object]).toEqual([false, undefined]);
    await cacheFile.wholeCacheRead();
    expect([settled, cache.syncState.campaigns[0]!.fiches[0]!.object?.id]).toEqual([true, 5]);
    again.uninstall();
  });

  it('counts the records from what it reads before the first paint; the rest comes whole, changes made meanwhile kept', async () => {
    const object = objectSummary(5);
    const attributes = {
      redacteur: ['M. Lefèvre'],
      done: [{ done: 'Oui' }],
      presence_bien: [{ presence_bien: 'Non vu' }],
      numinventaire_expertise: [{ numinventaire_marque_objet: 'Non', numinventaire_marque_etiquette: 'Oui' }],
      identification_pb: [{ identification_pb: 'oui' }],
      recol_objet_inventorie_plsfois: [{ recol_objet_inventorie_plsfois: 'Oui' }],
    } as Record<string, JsonValue[]>;
    // A code is the server's text: one named like the prototype stays a plain attribute.
    Object.defineProperty(attributes, '__proto__', { value: [{ a: 'proto' }], enumerable: true });
    const related = { occurrences: [{ id: 9, label: 'Campagne 2006', relationshipTypename: 'fait partie de' }], objects: [{ id: 5, idno: 'INV 5', label: 'Objet 5' }] };
    const edit = { done: [{ locale: 'fr_FR', done: '230' }] };
    syncState.campaigns = [
      campaign(7, [
        fiche(1, { detailLoaded: true, objectId: 5, object, attributes, related, editAttributes: edit }),
        fiche(2, { detailLoaded: true, attributes: { done: [{ done: 'Non' }], redacteur: ['X'] }, editAttributes: edit }),
        fiche(3),
      ]),
    ];
    const counted = campaignStats(syncState.campaigns[0]!);
    await persistCache();
    const written = host.readStoreFile('data.json');

    const { again, cache, cacheFile } = await nextRun();
    const stats = await import('../../model/stats');
    vi.stubGlobal('requestAnimationFrame', () => 0);
    await cacheFile.loadCache();
    vi.unstubAllGlobals();
    const [one, two, three] = cache.syncState.campaigns[0]!.fiches;
    expect(stats.campaignStats(cache.syncState.campaigns[0]!)).toEqual(counted);
    expect(Object.keys(one!.attributes!)).toEqual(['done', 'identification_pb', 'numinventaire_expertise', 'presence_bien', 'recol_objet_inventorie_plsfois']);
    expect([one!.related, one!.editAttributes, one!.object, three!.attributes]).toEqual([undefined, undefined, undefined, undefined]);

    // Meanwhile: a done mark changes a counted code in place, a record is read again from the server.
    one!.attributes!.done = [{ done: 'Non' }];
    const fromServer = { done: [{ locale: 'fr_FR', done: '231' }] };
    two!.editAttributes = fromServer;
    await cacheFile.wholeCacheRead();
    expect(one!.attributes!.done).toEqual([{ done: 'Non' }]);
    expect([one!.attributes!.redacteur, Object.getOwnPropertyDescriptor(one!.attributes!, '__proto__')?.value]).toEqual([['M. Lefèvre'], [{ a: 'proto' }]]);
    expect([one!.related, one!.editAttributes, one!.object?.id, two!.editAttributes, two!.attributes]).toEqual([
      related, edit, 5, fromServer, { done: [{ done: 'Non' }], redacteur: ['X'] },
    ]);
    one!.attributes!.done = [{ done: 'Oui' }];
    two!.editAttributes = edit;
    await cacheFile.persistCache();
    expect(again.readStoreFile('data.json')).toBe(written);
    again.uninstall();
  });

  it('reads the rest after the frame that paints the first view, not after a frame drawn before it', async () => {
    const object = objectSummary(5);
    syncState.campaigns = [campaign(7, [fiche(1, { objectId: 5, object })])];
    await persistCache();

    const { again, cache, cacheFile } = await nextRun();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const drawFrame = async () => {
      for (const callback of frames.splice(0)) callback(0);
      await new Promise((resolve) => setTimeout(resolve, 20));
    };
    try {
      await cacheFile.loadCache();
      await drawFrame();  // the page before its first view
      expect(cache.syncState.campaigns[0]!.fiches[0]!.object).toBeUndefined();
      cacheFile.firstViewMounted();
      await drawFrame();
      await cacheFile.wholeCacheRead('afterPaint');
      expect(cache.syncState.campaigns[0]!.fiches[0]!.object?.id).toBe(5);
    } finally {
      vi.unstubAllGlobals();
      again.uninstall();
    }
  });

  it.each([
    ['no keys at all', '{}'],
    ['null values', '{"campaigns": null, "syncedAt": null, "listOptions": null}'],
  ])('starts empty from a file with %s, keeping lists already cached', async (_name, text) => {
    host.writeStoreFile('data.json', text);
    syncState.campaigns = [campaign(1, [])];
    syncState.syncedAt = 'x';
    restoreLists([[81, []]]);
    await loadCache();
    expect([syncState.campaigns, syncState.syncedAt]).toEqual([[], '']);
    expect(listEntries()).toEqual([[81, []]]);
  });

  it('replaces list entries by id on load and keeps their first order', async () => {
    host.writeStoreFile('data.json', '{"listOptions": [[93, [{"id": 1, "idno": "a", "label": "A"}]], [81, []]]}');
    restoreLists([[81, [{ id: 9, idno: 'x', label: 'X' }]], [44, []]]);
    await loadCache();
    expect(listEntries().map(([id]) => id)).toEqual([81, 44, 93]);
    expect(listOptions(81)).toEqual([]);
    expect(listOptions(12)).toEqual([]);
    expect(hasLists([81, 12])).toBe(false);
  });

  it('reset empties memory and leaves the three keys empty in the file', async () => {
    syncState.campaigns = [campaign(1, [fiche(1)])];
    syncState.syncedAt = 'x';
    syncState.error = 'e';
    syncState.progress = 'p';
    syncState.syncing = true;
    restoreLists([[125, []]]);
    await persistCache();
    await resetCache();
    expect(fileJson()).toEqual({ campaigns: [], syncedAt: '', listOptions: [] });
    expect([syncState.campaigns, syncState.syncedAt, syncState.error, syncState.progress, syncState.syncing]).toEqual([[], '', '', '', true]);
    expect(listEntries()).toEqual([]);
    syncState.syncing = false;
  });

  it('coalesces calls made during a write into one further write holding the last state', async () => {
    const calls: Promise<void>[] = [];
    for (let i = 1; i <= 6; i++) {
      syncState.syncedAt = `t${i}`;
      calls.push(persistCache());
    }
    await Promise.all(calls);
    expect(host.saves.get('data.json')).toBe(2);
    expect(fileJson().syncedAt).toBe('t6');
    await persistCache();
    expect(host.saves.get('data.json')).toBe(3);
  });

  it('passes a store failure to every caller waiting on that write', async () => {
    await persistCache();
    host.uninstall(); // the bridge now has no host
    const first = persistCache();
    const second = persistCache();
    await expect(first).rejects.toThrow();
    await expect(second).rejects.toThrow();
    host = installNodeHost({ dataDir: host.dataDir });
    forgetCacheStore();
    await expect(persistCache()).resolves.toBeUndefined();
  });
});

describe('the cache file written in parts', () => {
  // Thumbnails of 800 kB: the campaigns' text leaves in several parts.
  const bigThumb = `data:image/jpeg;base64,${'A'.repeat(800_000)}`;
  const withObject = (id: number, thumbDataUrl?: string): Fiche =>
    fiche(id, {
      detailLoaded: true,
      objectId: id + 1000,
      object: { id: id + 1000, label: `Objet « ${id} » — l’amphore`, attributes: { dim: ['12 × 4 cm'] }, media: [], thumbDataUrl },
    });
  const shapes: [string, () => Campaign[]][] = [
    ['no campaign', () => []],
    ['one campaign without records', () => [campaign(1, [])]],
    [
      'records with and without objects, unset optional properties',
      () => [
        campaign(2, [
          withObject(1, 'data:image/png;base64,iVBORw0KGgo='),
          fiche(2, { objectId: undefined, objectLabel: undefined, attributes: { note: ['a "b"\n\u0001', { x: null, a: 1.5e-7 }] } }),
          withObject(3),
        ]),
        campaign(3, [fiche(4)]),
      ],
    ],
    ['records spanning several parts', () => [campaign(4, [1, 2].map((id) => withObject(id, bigThumb))), campaign(5, [withObject(9, bigThumb)])]],
  ];

  // The file the page wrote before: each of the three values sent whole.
  async function writtenWhole(campaigns: Campaign[]): Promise<string> {
    const store = await openStore('whole.json');
    await storeSet(store, 'campaigns', campaigns);
    await storeSet(store, 'syncedAt', syncState.syncedAt);
    await storeSet(store, 'listOptions', listEntries());
    await storeSave(store);
    return host.readStoreFile('whole.json')!;
  }

  it.each(shapes)('is byte for byte the file of the values sent whole: %s', async (_name, make) => {
    syncState.campaigns = make();
    syncState.syncedAt = '2026-12-15T10:00:00.000Z';
    restoreLists([[125, [{ id: 230, idno: 'oui', label: 'Oui' }]]]);
    await persistCache();
    expect(host.readStoreFile('data.json')).toBe(await writtenWhole(make()));
  }, 30_000);

  it('ends a burst with the last state, records changed while the text is being made included', async () => {
    syncState.campaigns = shapes[3]![1]();
    const first = persistCache();
    // The write is under way, its text made a slice at a time: change records now.
    await new Promise((resolve) => setTimeout(resolve, 0));
    syncState.campaigns[0]!.fiches[1]!.label = 'changée pendant l’écriture';
    const second = persistCache();
    syncState.campaigns[1]!.fiches.push(fiche(77));
    const third = persistCache();
    await Promise.all([first, second, third]);
    const stored = fileJson().campaigns as Campaign[];
    expect(stored[0]!.fiches[1]!.label).toBe('changée pendant l’écriture');
    expect(stored[1]!.fiches.map((f) => f.id)).toEqual([9, 77]);
    expect(host.readStoreFile('data.json')).toBe(await writtenWhole(syncState.campaigns));
  }, 30_000);
});

describe('lookups and builders', () => {
  const related = (occurrences: unknown[], objects: unknown[] = []) => ({ ok: true, related: { ca_occurrences: occurrences, ca_objects: objects } });

  it('caches a record related to two campaigns twice and finds the earlier copy', () => {
    const item = related([{ occurrence_id: '3', idno: 'REC.3', name: 'Trois' }, { occurrence_id: '99', name: 'Pas une fiche' }, { occurrence_id: '3', idno: 'REC.3', name: 'Trois' }]);
    const a = buildCampaign(10, 'CAMP.A', '', { ...item, preferred_labels: { fr_FR: [{ name: 'Libellé' }] } }, new Set([3]));
    const b = buildCampaign(11, 'CAMP.B', 'B', item, new Set([3]));
    expect(a.label).toBe('Libellé');
    expect(a.fiches).toEqual([
      { id: 3, idno: 'REC.3', label: 'Trois', detailLoaded: false },
      { id: 3, idno: 'REC.3', label: 'Trois', detailLoaded: false },
    ]);
    syncState.campaigns = [a, b];
    const first = findFiche(3)!;
    first.label = 'changé';
    expect(findFiche(3)!.label).toBe('changé');
    expect(syncState.campaigns[1]!.fiches[0]!.label).toBe('Trois');
    expect(findCampaignOfFiche(3)!.id).toBe(10);
    expect(findCampaign(11)!.label).toBe('B');
    expect([findFiche(4), findFiche(Number.NaN), findCampaign(12)]).toEqual([undefined, undefined, undefined]);
  });

  it('reads the campaign texts from their sub-elements', () => {
    const c = buildCampaign(1, 'C', 'L', {
      'ca_occurrences.recolement_decennal': { 1: { fr_FR: { recolement_decennal: ' 2016-2025 ' } } },
      'ca_occurrences.date_campagne_c': { 2: { fr_FR: { date_campagne_fin: '2020', date_campagne_debut: '2019' } } },
      'ca_occurrences.campagne_champs_c': { 3: { fr_FR: { campagne_champs: 'Peintures', autre: 'x' } } },
    }, new Set());
    expect([c.decennal, c.datesEffectives, c.champsCouverts, c.datePv]).toEqual(['2016-2025', '2019', 'Peintures', '']);
    expect(Object.keys(c.attributes)).toEqual(['recolement_decennal', 'date_campagne_c', 'campagne_champs_c']);
  });

  it.each([
    ['the "recole" object', [{ object_id: '1', name: 'Autre' }, { object_id: '2', name: 'Récolé', relationship_type_code: 'recole' }], 2, 'Récolé'],
    ['the first object without "recole"', [{ object_id: '1', name: 'Premier' }, { object_id: '2', name: 'Second' }], 1, 'Premier'],
    ['no object', [], undefined, undefined],
  ])('applies a detail choosing %s', (_name, objects, objectId, objectLabel) => {
    const f = fiche(4, { label: '' , objectId: 77, objectLabel: 'ancien', editAttributes: { done: [] } });
    applyFicheDetail(f, { ...related([], objects), preferred_labels: { fr_FR: [{ name: 'Nom' }] } });
    expect([f.objectId, f.objectLabel, f.label, f.detailLoaded]).toEqual([objectId, objectLabel, 'Nom', true]);
    expect(f.editAttributes).toEqual({ done: [] });
    expect(f.related!.objects).toHaveLength(objects.length);
  });
});
