// @vitest-environment node
// The sample Providence server itself: what the other tests rely on it for —
// the real server's write semantics, its reply shapes, its fault switches.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { inflateSync } from 'node:zlib';
import { startSampleServer, type SampleServer } from '../../../tools/sample-providence/server';
import { buildMuseum } from '../../../tools/sample-providence/museum';
import { parseDate } from '../../../tools/sample-providence/dates';

let server: SampleServer;
let token: string;

beforeAll(async () => {
  server = await startSampleServer();
  token = await login(server.username, server.password);
});
afterAll(() => server.close());
afterEach(() => server.faults.clear());

const service = (path: string) => `${server.baseUrl}/service.php/${path}`;
const withToken = (path: string) => `${service(path)}${path.includes('?') ? '&' : '?'}authToken=${token}`;

async function login(user: string, password: string): Promise<string> {
  const basic = Buffer.from(`${user}:${password}`, 'latin1').toString('base64');
  const res = await fetch(service('auth/login'), { headers: { authorization: `Basic ${basic}` } });
  return ((await res.json()) as { authToken: string }).authToken;
}

// A reply is read member by member, deep, as each test expects it; the expectations check its shape.
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a typed reader per reply would restate the server
type Reply = Record<string, any>;

async function getJson(path: string): Promise<Reply> {
  const res = await fetch(withToken(path));
  expect(res.status).toBe(200);
  return (await res.json()) as Reply;
}

async function put(id: number, body: unknown): Promise<Reply> {
  const res = await fetch(withToken(`Item/ca_occurrences?id=${id}`), {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  return (await res.json()) as Reply;
}

const editAttributes = async (id: number) => (await getJson(`Item/ca_occurrences?id=${id}&format=edit`)).attributes ?? {};
const fiche = () => [...server.data.occurrences.values()].find((o) => o.type === 'recolement' && o.attributes.presence_bien)!;
const item = (listId: number, idno: string) => server.data.lists.get(listId)!.items.find((i) => i.idno === idno)!.itemId;

describe('sign-in and access', () => {
  it('decodes Basic credentials as ISO-8859-1 and refuses others with an empty 401', async () => {
    const latin = await startSampleServer({ username: 'Hélène', password: 'clé' });
    try {
      const basic = (text: string, encoding: BufferEncoding) => `Basic ${Buffer.from(text, encoding).toString('base64')}`;
      const ok = await fetch(`${latin.baseUrl}/service.php/auth/login`, { headers: { authorization: basic('Hélène:clé', 'latin1') } });
      expect(ok.status).toBe(200);
      expect(((await ok.json()) as { ok: boolean }).ok).toBe(true);
      for (const authorization of [basic('Hélène:clé', 'utf8'), basic('Hélène:autre', 'latin1'), undefined]) {
        const res = await fetch(`${latin.baseUrl}/service.php/auth/login`, authorization ? { headers: { authorization } } : {});
        expect(res.status).toBe(401);
        expect(res.headers.get('content-type')).toContain('text/html');
        expect(await res.text()).toBe('');
      }
    } finally {
      await latin.close();
    }
  });

  it('wants a known token everywhere but on pictures', async () => {
    const object = [...server.data.objects.values()][0]!;
    for (const address of [service('find/ca_occurrences?q=ca_occurrences.type_id%3Acampagne'), `${service(`Item/ca_objects?id=${object.id}`)}&authToken=stale`]) {
      const res = await fetch(address);
      expect(res.status).toBe(401);
      expect(await res.text()).toBe('');
    }
    const reply = await getJson(`Item/ca_objects?id=${object.id}`);
    const first = Object.values(reply.representations)[0] as { urls: { preview170: string; original: string } };
    const png = Buffer.from(await (await fetch(first.urls.original)).arrayBuffer());
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([400, 300]);
    const idat = png.subarray(png.indexOf('IDAT') + 4, png.indexOf('IEND') - 8);
    expect(inflateSync(idat).length).toBe((400 * 3 + 1) * 300);
  });
});

describe('reply shapes', () => {
  it('leaves `results` out of a search without hits and accepts both list queries', async () => {
    expect(await getJson('find/ca_occurrences?q=type_id%3Acampagne')).toEqual({ ok: true, total: 0 });
    const bare = await getJson('find/ca_list_items?q=list_id%3A125');
    const qualified = await getJson('find/ca_list_items?q=ca_list_items.list_id%3A125');
    expect(bare).toEqual(qualified);
    expect(bare.results.map((h: { idno: string }) => h.idno)).toEqual(['oui', 'non']);
    expect(typeof bare.results[0].item_id).toBe('number');
  });

  it('relates campaigns to their check records and records to their object', async () => {
    const campaign = [...server.data.occurrences.values()].find((o) => o.type === 'campagne' && o.ficheIds.length > 0)!;
    const reply = await getJson(`item/ca_occurrences/id/${campaign.id}`);
    expect(reply.related.ca_occurrences.map((r: { occurrence_id: string }) => Number(r.occurrence_id))).toEqual(campaign.ficheIds);
    const record = await getJson(`item/ca_occurrences/id/${campaign.ficheIds[0]}`);
    expect(record.related.ca_objects[0]).toMatchObject({ relationship_type_code: 'recole', object_id: String(server.data.occurrences.get(campaign.ficheIds[0]!)!.objectId) });
    expect(record.related.ca_occurrences[0].occurrence_id).toBe(String(campaign.id));
  });

  it('answers an unknown id with ok false, not with an HTTP error', async () => {
    expect(await getJson('item/ca_occurrences/id/999999')).toEqual({ ok: false, errors: ['ID does not exist'] });
    expect(await put(999999, { remove_attributes: [], attributes: {} })).toEqual({ ok: false, errors: ['ID does not exist'] });
  });
});

describe('the modification clause of the search', () => {
  // The server's clock is UTC−10: its 15 December starts at 10:00 UTC.
  const dayStart = Date.UTC(2026, 11, 15, 10, 0);
  const records = () => [...server.data.occurrences.values()].filter((o) => o.type === 'recolement');
  const found = async (clause: string) => {
    const q = encodeURIComponent(`ca_occurrences.type_id:recolement AND modified:"${clause}"`);
    const reply = await getJson(`find/ca_occurrences?q=${q}`);
    return ((reply.results ?? []) as { occurrence_id: number }[]).map((hit) => hit.occurrence_id);
  };
  let saved: Map<number, number>;
  beforeAll(() => {
    saved = new Map(records().map((o) => [o.id, o.modifiedAt]));
  });
  afterAll(() => {
    for (const o of records()) o.modifiedAt = saved.get(o.id)!;
  });

  it.each<[string, number[]]>([
    // Changed one minute before, at, and long after the start of the server's 15 December.
    ['après 2026-12-15', [1, 2]],
    ['après 15/12/2026', [1, 2]],
    ['Après 2026-12-15', [1, 2]],
    ['après 15/12/2026 10:00', [2]],
    ['après 2026-12-14', [0, 1, 2]],
    ['après 2999-12-31', []],
  ])('finds the records changed since the clause’s date in the server’s clock (%s)', async (clause, expected) => {
    const [a, b, c] = records();
    a!.modifiedAt = dayStart - 60_000;
    b!.modifiedAt = dayStart;
    c!.modifiedAt = dayStart + 24 * 3600_000;
    for (const o of records().slice(3)) o.modifiedAt = Date.UTC(2020, 0, 1);
    expect(await found(clause)).toEqual(expected.map((i) => [a, b, c][i]!.id));
  });

  it('ignores a date clause it cannot read, and finds nothing with the English word', async () => {
    const all = records().map((o) => o.id).sort((x, y) => x - y);
    for (const clause of ['après 2026-13-45', 'après hier', 'depuis 2026-12-15', '']) expect(await found(clause)).toEqual(all);
    expect(await found('after 2026-12-15')).toEqual([]);
  });

  it('stamps a write with its time, and only a write that changed something', async () => {
    const record = fiche();
    record.modifiedAt = 0;
    await put(record.id, { remove_attributes: [], attributes: {} });
    expect(record.modifiedAt).toBe(0);
    const before = Date.now();
    await put(record.id, { remove_attributes: ['remarques_etatActuel'], attributes: { remarques_etatActuel: [{ locale: 'fr_FR', remarques_etatActuel: 'Vu' }] } });
    expect(record.modifiedAt).toBeGreaterThanOrEqual(before);
  });
});

describe('web-service generations', () => {
  const legacyRefusal = (message: string) => ({ ok: false, errors: { message, extensions: { category: null }, locations: null } });
  const json = (path: string) => path.replace('/service.php/', '/service.php/json/');

  it('answers as a stock 2.0 when switched: services under json/, the 1.7 paths refused with HTTP 200', async () => {
    server.faults.api('2.0');
    const basic = `Basic ${Buffer.from(`${server.username}:${server.password}`, 'latin1').toString('base64')}`;
    const signIn = await fetch(json(service('auth/login')), { headers: { authorization: basic } });
    const jsonToken = ((await signIn.json()) as { authToken: string }).authToken;
    const recordId = fiche().id;
    const cases: [string, string, unknown][] = [
      ['GET', service('auth/login'), legacyRefusal('Action is not defined')],
      ['GET', withToken('find/ca_occurrences?q=ca_occurrences.type_id%3Acampagne'), legacyRefusal('Invalid controller path')],
      ['GET', withToken('find/ca_list_items?q=ca_list_items.list_id%3A125'), legacyRefusal('Invalid controller path')],
      ['GET', withToken(`item/ca_occurrences/id/${recordId}`), legacyRefusal('Action is not defined')],
      ['GET', withToken(`Item/ca_occurrences?id=${recordId}&format=edit`), legacyRefusal('Action is not defined')],
      ['PUT', withToken(`Item/ca_occurrences?id=${recordId}`), legacyRefusal('Action is not defined')],
      ['GET', json(withToken('find/ca_list_items?q=list_id%3A125')).replace(token, jsonToken), { ok: true, total: 0 }],
    ];
    const before = JSON.stringify(server.data.occurrences.get(recordId)!.attributes);
    for (const [method, address, expected] of cases) {
      const res = await fetch(address, { method, headers: { authorization: basic }, ...(method === 'PUT' ? { body: JSON.stringify({ remove_attributes: ['presence_bien'], attributes: {} }) } : {}) });
      expect(res.status, address).toBe(200);
      expect(await res.json(), address).toEqual(expected);
    }
    expect(JSON.stringify(server.data.occurrences.get(recordId)!.attributes)).toBe(before);
    const qualified = await fetch(json(withToken('find/ca_list_items?q=ca_list_items.list_id%3A125')).replace(token, jsonToken));
    expect(((await qualified.json()) as { results: { idno: string }[] }).results.map((h) => h.idno)).toEqual(['oui', 'non']);
    const wrong = await fetch(json(service('auth/login')), { headers: { authorization: `Basic ${Buffer.from('x:y').toString('base64')}` } });
    expect([wrong.status, wrong.headers.get('content-type'), await wrong.text()]).toEqual([401, 'text/html;charset=UTF-8', '']);
  });

  it('has no json/ services as 1.7, and the switch comes back to the start generation on clear, also over HTTP', async () => {
    expect((await fetch(json(withToken('find/ca_list_items?q=list_id%3A125')))).status).toBe(404);
    const control = `${new URL(server.baseUrl).origin}/__control/faults`;
    expect((await fetch(control, { method: 'POST', body: JSON.stringify({ api: '3.0' }) })).status).toBe(400);
    expect((await fetch(control, { method: 'POST', body: JSON.stringify({ api: '2.0' }) })).status).toBe(200);
    expect(((await (await fetch(control)).json()) as { api: string }).api).toBe('2.0');
    expect(await (await fetch(withToken('find/ca_list_items?q=list_id%3A125'))).json()).toEqual(legacyRefusal('Invalid controller path'));
    await fetch(control, { method: 'DELETE' });
    expect(await getJson('find/ca_list_items?q=list_id%3A125')).toMatchObject({ ok: true, total: 2 });

    const stock = await startSampleServer({ api: '2.0' });
    try {
      stock.faults.clear();
      expect(stock.faults.apiGeneration).toBe('2.0');
    } finally {
      await stock.close();
    }
  });
});

describe('attribute writes', () => {
  it('replaces listed attributes and reads back list ids as labels, dates with their sortable form', async () => {
    const occ = fiche();
    const manquant = item(115, 'manquant');
    const reply = await put(occ.id, {
      remove_attributes: ['presence_bien', 'constatEtat'],
      attributes: {
        presence_bien: [{ locale: 'fr_FR', presence_bien: manquant }],
        constatEtat: [{ locale: 'fr_FR', etat_global: item(81, 'moyen'), remarques_etatActuel: '  Fente  ', constat_date: '02/03/2026' }],
      },
    });
    expect(reply).toEqual({ ok: true, occurrence_id: String(occ.id) });
    const edit = await editAttributes(occ.id);
    expect(edit.presence_bien).toEqual([{ locale: 'fr_FR', presence_bien: manquant }]);
    expect(edit.constatEtat).toEqual([{
      locale: 'fr_FR', etat_global: item(81, 'moyen'), remarques_etatActuel: '  Fente  ',
      constat_date: '2 Mars 2026', constat_date_sort_: '2026.03020000000000000000/2026.03022359590000000000',
    }]);
    const display = await getJson(`item/ca_occurrences/id/${occ.id}`);
    expect(Object.values(display['ca_occurrences.presence_bien'])).toEqual([{ fr_FR: { presence_bien: 'Bien manquant' } }]);
  });

  it('drops a value holding an unknown list item or element, yet answers ok', async () => {
    const occ = fiche();
    const reply = await put(occ.id, {
      remove_attributes: ['presence_bien', 'no_such_element'],
      attributes: { presence_bien: [{ locale: 'fr_FR', presence_bien: 999999 }], no_such_element: [{ locale: 'fr_FR', no_such_element: 'x' }] },
    });
    expect(reply.ok).toBe(true);
    expect((await editAttributes(occ.id)).presence_bien).toBeUndefined();
  });

  it('refuses an invalid date with `errors` after removing the listed attributes anyway', async () => {
    const occ = fiche();
    expect(occ.attributes.recolement_date).toBeDefined();
    const reply = await put(occ.id, {
      remove_attributes: ['recolement_date', 'presence_bien'],
      attributes: { recolement_date: [{ locale: 'fr_FR', recolement_date: 'pas une date' }], presence_bien: [{ locale: 'fr_FR', presence_bien: item(115, 'vu') }] },
    });
    expect(reply).toEqual({ ok: false, errors: ['Date pas une date is invalid for Date du récolement'] });
    const edit = await editAttributes(occ.id);
    expect(edit.recolement_date).toBeUndefined();
    expect(edit.presence_bien).toBeUndefined();
  });

  it('escapes "<" in stored texts once, and "&" never', async () => {
    const occ = fiche();
    for (const written of ['Cote < 1900 & à revoir', 'Cote &lt; 1900 & à revoir']) {
      await put(occ.id, { remove_attributes: ['source_type'], attributes: { source_type: [{ locale: 'fr_FR', source_type: written }] } });
      expect((await editAttributes(occ.id)).source_type).toEqual([{ locale: 'fr_FR', source_type: 'Cote &lt; 1900 & à revoir' }]);
    }
  });

  it('adds without removing when an attribute is not listed for removal', async () => {
    const occ = fiche();
    await put(occ.id, { remove_attributes: ['source_type'], attributes: { source_type: [{ locale: 'fr_FR', source_type: 'Registre' }] } });
    await put(occ.id, { remove_attributes: [], attributes: { source_type: [{ locale: 'fr_FR', source_type: 'Photographie' }] } });
    expect((await editAttributes(occ.id)).source_type.map((v: { source_type: string }) => v.source_type)).toEqual(['Registre', 'Photographie']);
  });

  it.each([
    ['12/04/2019', '12 Avril 2019', '2019.04120000000000000000/2019.04122359590000000000'],
    ['04/2019', 'Avril 2019', '2019.04010000000000000000/2019.04302359590000000000'],
    ['2019', '2019', '2019.01010000000000000000/2019.12312359590000000000'],
    ['29/02/2024 - 03/2025', '29 Février 2024 - Mars 2025', '2024.02290000000000000000/2025.03312359590000000000'],
    ['29/02/2023', null, null],
    ['31/04/2019', null, null],
    ['2020 - 2019', null, null],
    ['vers 2009', 'vers 2009', '2009.01010000001000000000/2009.12312359591000000000'],
    ['après 2020', 'après 2020', '2020.01010000000000000000/2000000000.12312359590000000000'],
    ['avant 12/02/1900', 'avant 12 Février 1900', '-2000000000.01010000000000000000/1900.02122359590000000000'],
    ['Vers 12 Février 2018', 'vers 12 Février 2018', '2018.02120000001000000000/2018.02122359591000000000'],
    ['vers', null, null],
    ['après 2020 - 2021', null, null],
  ])('date %s', (text, display, sort) => {
    const parsed = parseDate(text);
    expect(parsed && [parsed.display, parsed.sort]).toEqual(display === null ? null : [display, sort]);
  });
});

describe('fault switches', () => {
  it('alters or drops stored values and refuses writes on demand', async () => {
    const occ = fiche();
    const write = () => put(occ.id, {
      remove_attributes: ['constatEtat'],
      attributes: { constatEtat: [{ locale: 'fr_FR', etat_global: item(81, 'bon'), remarques_etatActuel: ' Fente ', constat_date: '2026' }] },
    });
    server.faults.set('put', { alter: { codes: ['remarques_etatActuel'], how: 'trim' }, drop: ['etat_global'] });
    expect((await write()).ok).toBe(true);
    expect((await editAttributes(occ.id)).constatEtat[0]).toMatchObject({ etat_global: null, remarques_etatActuel: 'Fente' });
    server.faults.set('put', { refuse: ['Refusé'] });
    expect(await write()).toEqual({ ok: false, errors: ['Refusé'] });
    expect((await editAttributes(occ.id)).constatEtat).toBeUndefined();
  });

  it.each([
    ['another item', 'replace', (): string => String(item(81, 'mauvais')), (): number | string => item(81, 'mauvais')],
    ['a text after the id', 'suffix', (): string => ' (modifié)', (): number | string => `${item(81, 'bon')} (modifié)`],
  ] as const)('alters a list item written as %s', async (_case, how, text, stored) => {
    const occ = fiche();
    server.faults.set('put', { alter: { codes: ['etat_global'], how, text: text() } });
    const written = await put(occ.id, {
      remove_attributes: ['constatEtat'],
      attributes: { constatEtat: [{ locale: 'fr_FR', etat_global: item(81, 'bon') }] },
    });
    expect(written.ok).toBe(true);
    expect((await editAttributes(occ.id)).constatEtat[0].etat_global).toBe(stored());
  });

  it('fails only the Nth matching request, and resets or empties replies as asked', async () => {
    server.faults.set(/type_id%3Arecolement/, { status: 503, nth: 2 });
    const search = () => fetch(withToken('find/ca_occurrences?q=ca_occurrences.type_id%3Arecolement'));
    const statuses: number[] = [];
    for (let i = 0; i < 3; i++) statuses.push((await search()).status);
    expect(statuses).toEqual([200, 503, 200]);
    server.faults.set('find', { reset: true });
    await expect(search()).rejects.toThrow();
    server.faults.set('find', { noContent: true });
    const empty = await search();
    expect([empty.status, await empty.text()]).toEqual([204, '']);
    server.faults.set('find', { nonJson: true });
    await expect((await search()).json()).rejects.toThrow();
  });

  it('kills a token that carries two requests at once, for good, under the shared-token race', async () => {
    const control = `${new URL(server.baseUrl).origin}/__control/faults`;
    await fetch(control, { method: 'POST', body: JSON.stringify({ sharedTokenRace: true }) });
    const own = await login(server.username, server.password);
    const read = (authToken: string) => fetch(`${service('item/ca_occurrences/id/101')}?authToken=${authToken}`).then((res) => res.status);
    // One at a time the token lives; two at once kill it, and it stays dead.
    expect([await read(own), await read(own)]).toEqual([200, 200]);
    expect(await Promise.all([read(own), read(own)])).toEqual([401, 401]);
    expect(await read(own)).toBe(401);
    // Another token, used one request at a time, is unharmed; clear() ends the race.
    const other = await login(server.username, server.password);
    expect(await read(other)).toBe(200);
    server.faults.clear();
    expect(await Promise.all([read(other), read(other)])).toEqual([200, 200]);
  });

  it('takes faults over HTTP from loopback and clears them', async () => {
    const control = `${new URL(server.baseUrl).origin}/__control/faults`;
    const set = await fetch(control, { method: 'POST', body: JSON.stringify({ kind: 'lists', fault: { status: 500 } }) });
    expect(set.status).toBe(200);
    expect((await fetch(withToken('find/ca_list_items?q=list_id%3A81'))).status).toBe(500);
    const bad = await fetch(control, { method: 'POST', body: JSON.stringify({ kind: 'nope', fault: {} }) });
    expect(bad.status).toBe(400);
    await fetch(control, { method: 'DELETE' });
    expect((await fetch(withToken('find/ca_list_items?q=list_id%3A81'))).status).toBe(200);
  });
});

describe('generated museum', () => {
  it('is the same on every build and scales to campaigns × records', () => {
    const strip = (m: ReturnType<typeof buildMuseum>) => JSON.stringify([...m.occurrences.values()]);
    expect(strip(buildMuseum())).toBe(strip(buildMuseum()));
    const big = buildMuseum({ scale: { campaigns: 3, records: 7 } });
    const campaigns = [...big.occurrences.values()].filter((o) => o.type === 'campagne');
    expect(campaigns.map((c) => c.ficheIds.length)).toEqual([7, 7, 7]);
    expect(big.objects.size).toBe(21);
  });
});
