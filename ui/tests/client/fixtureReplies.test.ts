// Every reply captured from a real Providence 2.0 server, through the client's
// readers: served under "service.php/json" as 2.0 does, and under
// "service.php" as a 1.7-style front serves the very same bodies.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { relatedItems } from '../../client/readers';
import type { ConnectionSettings } from '../../client/records';
import {
  findListItems,
  findOccurrencesByType,
  getItem,
  getItemForEdit,
  getObject,
  putItemAttributes,
  signIn,
  type AuthToken,
  type ServiceRoot,
} from '../../client/webService';
import { applyFicheDetail, buildCampaign } from '../../model/builders';
import { formatSortDate } from '../../model/dates';
import type { Fiche } from '../../model/cache';
import { useScriptedPeers, type ScriptedReply } from './scriptedServer';

const fixtures = '/work/shared/fixtures/providence-2.0';

interface Captured {
  status: number;
  contentType: string;
  body: Buffer;
}

/** The replies of one folder, by file name, with the status and content type the server gave (200 JSON when not listed). */
function capturedReplies(folder: string): Map<string, Captured> {
  const listed = new Map<string, [number, string]>();
  const [, ...rows] = readFileSync(join(folder, 'STATUS.tsv'), 'utf8').trim().split('\n');
  for (const row of rows) {
    const [file, , , status, contentType] = row.split('\t');
    listed.set(file!, [Number(status), contentType!]);
  }
  const replies = new Map<string, Captured>();
  for (const file of readdirSync(folder).filter((name) => name.endsWith('.json'))) {
    const [status, contentType] = listed.get(file) ?? [200, 'application/json'];
    replies.set(file, { status, contentType, body: readFileSync(join(folder, file)) });
  }
  return replies;
}

const peers = useScriptedPeers();

const settings = (): ConnectionSettings => ({ baseUrl: `${peers.server.origin}/gestion2`, username: 'registraire', password: 'pw' });

type Read = (settings: ConnectionSettings, token: AuthToken) => Promise<unknown>;
/** What the read gives, or the failure it raises (its message, and its status when it is one). */
type Outcome = { gives: (value: unknown) => void } | { fails: string; status?: number };

const hits = (...pairs: [number, string][]) => (value: unknown) =>
  expect((value as { id: number; idno: string }[]).map((hit) => [hit.id, hit.idno])).toEqual(pairs);
const noHits = hits();
const campaigns = hits([7, 'CAMP.2016'], [8, 'CAMP.2026']);
const yesNo = hits([229, 'oui'], [230, 'non']);
const codes = (...expected: string[]) => (value: unknown) => expect(Object.keys(value as object)).toEqual(expected);
const written = (value: unknown) => expect(value).toBeUndefined();

function fiche(id: number): Fiche {
  return { id, idno: '', label: '', detailLoaded: false };
}

/** A check record's display reply: the object it checks and the attributes that hold values. */
const checkRecord = (objectId: number, objectLabel: string, ...firstCodes: string[]) => (value: unknown) => {
  const read = applyFicheDetail(fiche(0), value);
  expect([read.objectId, read.objectLabel]).toEqual([objectId, objectLabel]);
  expect(Object.keys(read.attributes ?? {}).slice(0, firstCodes.length)).toEqual(firstCodes);
};

/** A campaign's display reply: its plan and its check records. */
const campaign = (decennal: string, ficheIds: number[], datesEffectives: string) => (value: unknown) => {
  const read = buildCampaign(0, '', '', value, new Set(ficheIds));
  expect([read.decennal, read.fiches.map((f) => f.id), read.datesEffectives]).toEqual([decennal, ficheIds, datesEffectives]);
};

const object = (idno: string, label: string, repId: number, renditions: 'preview170 and original' | 'preview170 only') => (value: unknown) => {
  const summary = value as Awaited<ReturnType<typeof getObject>>;
  expect([summary.idno, summary.label, summary.media.length, summary.media[0]!.isPrimary]).toEqual([idno, label, 1, true]);
  // Media addresses as given (their host is the test server's here), the thumbnail embedded.
  expect(summary.thumbUrl).toMatch(new RegExp(`^${peers.server.origin}/media/\\S+_media_${repId}_preview170\\.jpg$`));
  expect(summary.thumbDataUrl).toBe(`data:image/jpeg;base64,${picture.toString('base64')}`);
  expect(summary.media[0]!.fullUrl).toMatch(renditions === 'preview170 only' ? /_preview170\.jpg$/ : /_original\.jpg$/);
};

/** An edit reply whose date is kept as the server's text beside its sortable form. */
const editDate = (code: string, sub: string, text: string, shown: string) => (value: unknown) => {
  const record = (value as Record<string, Record<string, unknown>[]>)[code]![0]!;
  expect(record[sub]).toBe(text);
  expect(formatSortDate(String(record[`${sub}_sort_`]))).toBe(shown);
};

const both = (...checks: ((value: unknown) => void)[]) => (value: unknown) => checks.forEach((check) => check(value));

const signInRead: Read = (s) => signIn(s);
const findType = (type: string): Read => (s, t) => findOccurrencesByType(s, t, type);
const list = (id: number): Read => (s, t) => findListItems(s, t, id);
const item = (id: number): Read => (s, t) => getItem(s, t, id);
const edit = (id: number): Read => (s, t) => getItemForEdit(s, t, id);
const objectRead = (id: number): Read => (s, t) => getObject(s, t, id);
const put = (id: number): Read => (s, t) => putItemAttributes(s, t, id, { recolement_date: [{ locale: 'fr_FR', recolement_date: '12/02/2026' }] });

const token = /^[0-9a-f]{64}$/;
const picture = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10]);
const denied = (message: string): Outcome => ({ fails: message, status: 401 });

const cases: [string, Read, Outcome][] = [
  ['auth_login.json', signInRead, { gives: (value) => expect((value as AuthToken).value).toMatch(token) }],
  ['auth_login_lecteur.json', signInRead, { gives: (value) => expect((value as AuthToken).value).toMatch(token) }],
  ['auth_login_wrong_password.json', signInRead, denied('Identifiants refusés (401).')],
  ['auth_login_no_credentials.json', signInRead, denied('Identifiants refusés (401).')],
  ['find_campagne.json', findType('campagne'), { gives: campaigns }],
  ['find_variant_pretty_campagne.json', findType('campagne'), { gives: campaigns }],
  ['find_variant_type_id_numeric.json', findType('campagne'), { gives: campaigns }],
  ['find_variant_decennal.json', findType('campagne'), { gives: hits([7, 'CAMP.2016']) }],
  ['find_variant_idno.json', findType('campagne'), { gives: hits([7, 'CAMP.2016']) }],
  ['find_variant_bare_type_id.json', findType('campagne'), { gives: noHits }],
  ['find_variant_no_token.json', findType('campagne'), denied('Recherche campagne en échec (HTTP 401).')],
  ['find_variant_bad_token.json', findType('campagne'), denied('Recherche campagne en échec (HTTP 401).')],
  [
    'find_recolement.json',
    findType('recolement'),
    { gives: hits([1, 'REC.2016.001'], [2, 'REC.2016.002'], [3, 'REC.2016.003'], [4, 'REC.2026.001'], [5, 'REC.2026.002'], [6, 'REC.2026.003']) },
  ],
  [
    'find_variant_star_restrictToTypes.json',
    findType('recolement'),
    { gives: (value) => expect((value as { id: number }[]).map((hit) => hit.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]) },
  ],
  ['find_list_items_125.json', list(125), { gives: noHits }],
  ['find_list_items_115.json', list(115), { gives: noHits }],
  ['find_list_items_93.json', list(93), { gives: noHits }],
  ['find_list_items_81.json', list(81), { gives: noHits }],
  ['find_list_items_44.json', list(44), { gives: noHits }],
  ['find_list_items_45.json', list(45), { gives: noHits }],
  ['find_list_items_125_qualified.json', list(125), { gives: yesNo }],
  ['find_list_items_variant_qualified.json', list(125), { gives: yesNo }],
  ['find_list_items_variant_list_code.json', list(125), { gives: yesNo }],
  ['find_list_items_115_qualified.json', list(115), { gives: hits([215, 'present'], [216, 'absent'], [217, 'non_vu'], [218, 'detruit']) }],
  ['find_list_items_93_qualified.json', list(93), { gives: hits([188, 'reserve_a'], [189, 'reserve_b'], [190, 'salle_1'], [191, 'salle_2'], [192, 'depot_exterieur']) }],
  ['find_list_items_81_qualified.json', list(81), { gives: hits([171, 'bon'], [172, 'moyen'], [173, 'mauvais'], [174, 'tres_mauvais'], [175, 'non_renseigne']) }],
  ['find_list_items_44_qualified.json', list(44), { gives: hits([127, 'aucun'], [128, 'numero_absent'], [129, 'numero_illisible'], [130, 'numero_errone']) }],
  ['find_list_items_45_qualified.json', list(45), { gives: hits([132, 'non'], [133, 'oui_doublon'], [134, 'oui_lot']) }],
  ['item_list_item_oui.json', item(229), { gives: (value) => expect((value as { item_id: unknown }).item_id).toBeDefined() }],
  ['item_occurrence_7.json', item(7), { gives: campaign('2016-2025', [1, 2, 3], '1 Avril 2019') }],
  ['item_occurrence_7_capitalI_query_id.json', item(7), { gives: campaign('2016-2025', [1, 2, 3], '1 Avril 2019') }],
  ['item_occurrence_8.json', item(8), { gives: (value) => expect(relatedItems(value).occurrences.map((o) => o.id)).toEqual([4, 5, 6]) }],
  ['item_occurrence_1.json', item(1), { gives: checkRecord(1, 'Vase en céramique émaillée', 'done', 'presence_bien', 'presence_bien_precedent') }],
  ['item_occurrence_2.json', item(2), { gives: checkRecord(2, 'Portrait de femme, huile sur toile', 'done', 'presence_bien') }],
  ['item_occurrence_3.json', item(3), { gives: checkRecord(3, 'Fibule en bronze', 'done', 'presence_bien_precedent') }],
  ['item_occurrence_4_after_put.json', item(4), { gives: checkRecord(4, 'Coffret en marqueterie', 'done') }],
  [
    'item_occurrence_5_qualified_dates_escaped_text.json',
    item(5),
    { gives: checkRecord(5, 'Paire de chandeliers', 'done', 'mention_localisation_precedent', 'inscription_recolement') },
  ],
  ['item_occurrence_6.json', item(6), { gives: checkRecord(6, 'Pendule en bronze doré') }],
  ['item_occurrence_999_missing.json', item(999), { fails: 'Occurrence 999 : réponse invalide.' }],
  ['item_occurrence_7_edit.json', edit(7), { gives: codes('recolement_decennal', 'campagne_date_prev', 'date_campagne_c', 'campagne_date_pv', 'campagne_methode_c', 'campagne_champs_c') }],
  ['item_occurrence_8_edit.json', edit(8), { gives: codes('recolement_decennal', 'campagne_date_prev', 'date_campagne_c', 'campagne_methode_c') }],
  [
    'item_occurrence_1_edit.json',
    edit(1),
    {
      gives: both(
        codes('done', 'presence_bien', 'presence_bien_precedent', 'identification_pb', 'recol_objet_inventorie_plsfois', 'numinventaire_expertise', 'constatEtat', 'mention_localisation', 'recolement_date', 'recol_suite_a_id_c'),
        editDate('constatEtat', 'constat_date', '12 Avril 2019', '12/04/2019'),
        (value) => expect((value as Record<string, Record<string, unknown>[]>).done).toEqual([{ locale: 'fr_FR', done: 229 }]),
      ),
    },
  ],
  ['item_occurrence_2_edit.json', edit(2), { gives: codes('done', 'presence_bien', 'identification_pb', 'numinventaire_expertise', 'constatEtat', 'mention_localisation', 'recolement_date', 'recol_suite_a_id_c') }],
  ['item_occurrence_3_edit.json', edit(3), { gives: codes('done', 'presence_bien_precedent') }],
  ['item_occurrence_4_edit_before_put.json', edit(4), { gives: codes('done') }],
  ['item_occurrence_4_edit_after_put.json', edit(4), { gives: codes('done') }],
  ['item_occurrence_4_edit_after_put_idno.json', edit(4), { gives: codes('done') }],
  ['item_occurrence_4_edit_after_put_container.json', edit(4), { gives: codes('done', 'constatEtat', 'recolement_date') }],
  ['item_occurrence_4_edit_after_refused.json', edit(4), { gives: codes('done', 'constatEtat', 'recolement_date') }],
  ['item_occurrence_4_edit_after_bad_item.json', edit(4), { gives: codes('constatEtat', 'recolement_date') }],
  ['item_occurrence_4_edit_after_bad_date.json', edit(4), { gives: both(codes('constatEtat'), editDate('constatEtat', 'constat_date', '2 Mars 2026', '02/03/2026')) }],
  [
    'item_occurrence_5_edit_qualified_dates_escaped_text.json',
    edit(5),
    {
      gives: both(
        codes('done', 'mention_localisation_precedent', 'inscription_recolement', 'recol_suite_objet_photo_c'),
        editDate('mention_localisation_precedent', 'mention_localisation_prec_date', 'vers 2009', '01/01/2009 - 31/12/2009'),
        (value) => expect((value as Record<string, Record<string, unknown>[]>).inscription_recolement![0]!.inscription_reco).toBe('Cote &lt; 1900 & à revoir'),
      ),
    },
  ],
  ['item_occurrence_5_edit_after_rewrite.json', edit(5), { gives: codes('done', 'mention_localisation_precedent', 'mention_localisation', 'inscription_recolement', 'recol_suite_objet_photo_c') }],
  // A record without attributes has no `attributes` member.
  ['item_occurrence_6_edit.json', edit(6), { gives: codes() }],
  ['item_object_1.json', objectRead(1), { gives: object('OBJ.2016.1', 'Vase en céramique émaillée', 1, 'preview170 and original') }],
  ['item_object_2.json', objectRead(2), { gives: object('OBJ.2016.2', 'Portrait de femme, huile sur toile', 2, 'preview170 and original') }],
  ['item_object_6.json', objectRead(6), { gives: object('OBJ.2026.3', 'Pendule en bronze doré', 6, 'preview170 and original') }],
  // The edit format: labels as a list of records, the number among the intrinsic fields.
  ['item_object_1_edit.json', objectRead(1), { gives: object('OBJ.2016.1', 'Vase en céramique émaillée', 1, 'preview170 only') }],
  ['put_occurrence_4_ok.json', put(4), { gives: written }],
  ['put_occurrence_4_ok_idno.json', put(4), { gives: written }],
  ['put_occurrence_4_ok_container.json', put(4), { gives: written }],
  ['put_occurrence_4_restore.json', put(4), { gives: written }],
  // Accepted with `ok` true though values were dropped: only the read-back that follows every write shows it.
  ['put_occurrence_4_refused.json', put(4), { gives: written }],
  ['put_occurrence_4_refused_bad_item.json', put(4), { gives: written }],
  ['put_occurrence_4_refused_unknown_element.json', put(4), { gives: written }],
  ['put_occurrence_4_refused_bad_date.json', put(4), { fails: "Écriture de l'occurrence 4 refusée : Date pas une date is invalid for Date du récolement." }],
  ['put_occurrence_999_refused_missing.json', put(999), { fails: "Écriture de l'occurrence 999 refusée : ID does not exist." }],
  ['put_occurrence_4_refused_bad_token.json', put(4), { fails: "Écriture de l'occurrence 4 en échec (HTTP 401).", status: 401 }],
  ['put_occurrence_4_refused_not_json.json', put(4), { fails: "Écriture de l'occurrence 4 en échec (HTTP 500).", status: 500 }],
];

const generations: [string, string, ServiceRoot][] = [
  ['2.0 under service.php/json', fixtures, 'service.php/json'],
  ['1.7-style paths', join(fixtures, 'compat_8091'), 'service.php'],
];

describe.each(generations)('captured replies, %s', (_name, folder, root) => {
  const replies = capturedReplies(folder);
  const legacyRefusal = readFileSync(join(fixtures, 'legacy_paths_on_stock_2.0', 'auth_login.json'));

  it('the table covers every captured reply', () => {
    const table = new Set(cases.map(([file]) => file));
    expect([...replies.keys()].filter((file) => !table.has(file))).toEqual([]);
  });

  it.each(cases.filter(([file]) => replies.has(file)))('%s', async (file, read, outcome) => {
    const captured = replies.get(file)!;
    const own = `/gestion2/${root}/`;
    // The captured media addresses point at the capture's host: here, at this test peers.server.
    const body = Buffer.from(
      captured.body.toString('utf8').replace(/http:\\\/\\\/127\.0\.0\.1:\d+\\\//g, `${peers.server.origin}/`.replaceAll('/', '\\/')),
    );
    peers.server.script = (request): ScriptedReply =>
      request.path.startsWith('/media/')
        ? { contentType: 'image/jpeg', body: picture }
        : request.path.startsWith(own) && !request.path.slice(own.length).startsWith('json/')
          ? { status: captured.status, contentType: captured.contentType, body }
          : root === 'service.php/json'
            ? { body: legacyRefusal }
            : { status: 404, contentType: 'text/html', body: '' };
    let result: unknown;
    let failure: unknown;
    try {
      result = await read(settings(), { value: 'T', root });
    } catch (error) {
      failure = error;
    }
    // Every request went to the fixture's own root, but the sign-in's first try when the root is 2.0's.
    const services = peers.server.received.map((r) => r.path).filter((path) => path.includes('/service.php/'));
    expect(services.filter((path) => !path.startsWith(own) || path.slice(own.length).startsWith('json/'))).toEqual(
      read === signInRead && root === 'service.php/json' ? ['/gestion2/service.php/auth/login'] : [],
    );
    if ('gives' in outcome) {
      expect(failure).toBeUndefined();
      if (read === signInRead) expect((result as AuthToken).root).toBe(root);
      outcome.gives(result);
    } else {
      expect(failure).toMatchObject({ name: 'CaError', message: outcome.fails });
      expect((failure as { status?: number }).status).toBe(outcome.status);
    }
  });
});

describe('what a stock 2.0 answers on the 1.7 paths', () => {
  const folder = join(fixtures, 'legacy_paths_on_stock_2.0');
  const replies = capturedReplies(folder);
  it.each<[string, Read, string]>([
    ['find_campagne.json', findType('campagne'), 'Recherche campagne : réponse invalide.'],
    ['find_list_items_125.json', list(125), 'Liste 125 : réponse invalide.'],
    ['item_occurrence_7.json', item(7), 'Occurrence 7 : réponse invalide.'],
    ['item_occurrence_7_edit.json', edit(7), 'Occurrence 7 (edit) : réponse invalide.'],
    ['item_object_1.json', objectRead(1), 'Objet 1 : réponse invalide.'],
    ['put_occurrence_4.json', put(4), "Écriture de l'occurrence 4 refusée : réponse invalide."],
  ])('%s, asked with a 1.7 token, is refused as an invalid reply', async (file, read, message) => {
    const captured = replies.get(file)!;
    peers.server.script = () => ({ status: captured.status, contentType: captured.contentType, body: captured.body });
    await expect(read(settings(), { value: 'T', root: 'service.php' })).rejects.toMatchObject({ name: 'CaError', message });
  });

  it.each(['auth_login.json', 'auth_login_wrong_password.json'])('%s sends the sign-in to service.php/json', async (file) => {
    const captured = replies.get(file)!;
    const granted = readFileSync(join(fixtures, 'auth_login.json'));
    peers.server.script = (request) =>
      request.path.startsWith('/gestion2/service.php/json/')
        ? file === 'auth_login.json'
          ? { body: granted }
          : { status: 401, contentType: 'text/html;charset=UTF-8', body: '' }
        : { status: captured.status, contentType: captured.contentType, body: captured.body };
    const outcome = signIn(settings());
    if (file === 'auth_login.json') await expect(outcome).resolves.toMatchObject({ root: 'service.php/json', value: expect.stringMatching(token) });
    else await expect(outcome).rejects.toMatchObject({ message: 'Identifiants refusés (401).', status: 401 });
    expect(peers.server.received.map((r) => r.path)).toEqual(['/gestion2/service.php/auth/login', '/gestion2/service.php/json/auth/login']);
  });
});
