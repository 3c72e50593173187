import { describe, expect, it } from 'vitest';
import { CaError } from '../../client/caError';
import type { ConnectionSettings } from '../../client/records';
import {
  fetchThumbnailDataUrl,
  findListItems,
  findOccurrencesByType,
  getItem,
  getItemForEdit,
  getObject,
  putItemAttributes,
  signIn,
  type AuthToken,
} from '../../client/webService';
import { useScriptedPeers } from './scriptedServer';

const peers = useScriptedPeers();

const settings = (username = 'j', password = 'pw'): ConnectionSettings => ({
  baseUrl: `${peers.server.origin}/gestion2///`,
  username,
  password,
});

/** A token given on the 1.7 root. */
const legacyToken = (value: string): AuthToken => ({ value, root: 'service.php' });

// A tiny JPEG-like payload: bytes that are not valid UTF-8, to see that they travel untouched.
const imageBytes = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x80, 0xfe]);

describe('signIn', () => {
  it('sends ISO-8859-1 Basic credentials to a single-"/" address and returns the token', async () => {
    peers.server.script = () => ({ body: { ok: true, authToken: 'abc123' } });
    await expect(signIn(settings('é', 'mot de passe'))).resolves.toEqual(legacyToken('abc123'));
    const [request] = peers.server.received;
    expect(request!.method).toBe('GET');
    expect(request!.path).toBe('/gestion2/service.php/auth/login');
    const basic = /^Basic (.+)$/.exec(String(request!.headers.authorization))![1]!;
    expect([...Buffer.from(basic, 'base64')]).toEqual([0xe9, ...Buffer.from(':mot de passe', 'latin1')]);
  });

  it('fails before any request for a character above U+00FF', async () => {
    peers.server.script = () => ({ body: { ok: true, authToken: 'abc123' } });
    let raised: unknown;
    try {
      await signIn(settings('j', 'prix€'));
    } catch (error) {
      raised = error;
    }
    expect(raised).toBeInstanceOf(Error);
    expect(raised).not.toBeInstanceOf(CaError);
    expect(raised).not.toHaveProperty('status');
    expect((raised as Error).message).not.toContain('€');
    expect(peers.host.requests).toEqual([]);
    expect(peers.server.received).toEqual([]);
  });

  it.each([
    ['true', true, true],
    ['1', 1, true],
    ['a text', 'oui', true],
    ['"0" is a non-empty text', '0', true],
    ['an empty object', {}, true],
    ['an empty array', [], true],
    ['false', false, false],
    ['null', null, false],
    ['0', 0, false],
    ['the empty text', '', false],
    ['absent', undefined, false],
  ])('`ok` given as %s', async (_case, ok, valid) => {
    peers.server.script = () => ({ body: ok === undefined ? { authToken: 't' } : { ok, authToken: 't' } });
    const outcome = signIn(settings());
    if (valid) await expect(outcome).resolves.toEqual(legacyToken('t'));
    else await expect(outcome).rejects.toThrow("Réponse d'authentification invalide.");
  });
});

describe('searches', () => {
  it('encodes the query and the token, and maps hits with their fallbacks', async () => {
    peers.server.script = () => ({
      body: {
        ok: true,
        total: 4,
        results: [
          { occurrence_id: 7, id: 70, idno: 'CAMP.2016', display_label: 'Campagne 2016' },
          { id: '8', idno: 'CAMP.2026' },
          { occurrence_id: 0, idno: 12, display_label: '' },
          { occurrence_id: 'x' },
        ],
      },
    });
    const hits = await findOccurrencesByType(settings(), legacyToken('a+b/c&id=9#'), 'campagne');
    expect(peers.server.received[0]!.path).toBe('/gestion2/service.php/find/ca_occurrences?q=ca_occurrences.type_id%3Acampagne&authToken=a%2Bb%2Fc%26id%3D9%23');
    expect(hits).toEqual([
      { id: 7, idno: 'CAMP.2016', label: 'Campagne 2016' },
      { id: 8, idno: 'CAMP.2026', label: 'CAMP.2026' },
      { id: 0, idno: '12', label: '' },
      { id: Number.NaN, idno: '', label: '' },
    ]);
  });

  it.each([
    ['no results member', { ok: true, total: 0 }],
    ['null results', { ok: true, results: null }],
  ])('%s gives no hits', async (_case, body) => {
    peers.server.script = () => ({ body });
    await expect(findOccurrencesByType(settings(), legacyToken('T'), 'recolement')).resolves.toEqual([]);
    await expect(findListItems(settings(), legacyToken('T'), 125)).resolves.toEqual([]);
  });

  it('reads list items by item_id, else id', async () => {
    peers.server.script = () => ({
      body: {
        ok: true,
        results: [
          { item_id: 229, id: 1, idno: 'oui', display_label: 'Oui' },
          { item_id: null, id: '230', idno: 'non' },
        ],
      },
    });
    await expect(findListItems(settings(), legacyToken('T'), 125)).resolves.toEqual([
      { id: 229, idno: 'oui', label: 'Oui' },
      { id: 230, idno: 'non', label: 'non' },
    ]);
    expect(peers.server.received[0]!.path).toMatch(/^\/gestion2\/service\.php\/find\/ca_list_items\?q=[^&]*list_id%3A125&authToken=T$/);
  });
});

describe('item reads', () => {
  it('returns the display reply whole', async () => {
    const reply = { ok: true, preferred_labels: { fr_FR: [{ name: 'Récolement 1' }] }, 'ca_occurrences.etat': { '1': { fr_FR: 'bon' } } };
    peers.server.script = () => ({ body: reply });
    await expect(getItem(settings(), legacyToken('T'), 12)).resolves.toEqual(reply);
    expect(peers.server.received[0]!.path).toBe('/gestion2/service.php/item/ca_occurrences/id/12?authToken=T');
  });

  it.each([
    ['attributes', { ok: true, attributes: { etat: [{ etat: '81', locale: 'fr_FR' }] } }, { etat: [{ etat: '81', locale: 'fr_FR' }] }],
    ['no attributes member', { ok: true }, {}],
    ['null attributes', { ok: true, attributes: null }, {}],
  ])('edit format with %s', async (_case, body, attributes) => {
    peers.server.script = () => ({ body });
    await expect(getItemForEdit(settings(), legacyToken('T'), 12)).resolves.toEqual(attributes);
    expect(peers.server.received[0]!.path).toBe('/gestion2/service.php/Item/ca_occurrences?id=12&format=edit&authToken=T');
  });
});

describe('putItemAttributes', () => {
  it('sends nothing for an empty map', async () => {
    await putItemAttributes(settings(), legacyToken('T'), 4, {});
    expect(peers.host.requests).toEqual([]);
  });

  it('sends remove_attributes then attributes as compact UTF-8 JSON', async () => {
    peers.server.script = () => ({ body: { ok: true, occurrence_id: '4' } });
    await putItemAttributes(settings(), legacyToken('T'), 4, {
      recol_commentaire: [{ recol_commentaire: 'Étiquette « abîmée »', locale: 'fr_FR' }],
      recol_suite_a_id: [],
    });
    const [request] = peers.server.received;
    expect(request!.method).toBe('PUT');
    expect(request!.path).toBe('/gestion2/service.php/Item/ca_occurrences?id=4&authToken=T');
    expect(request!.headers['content-type']).toBe('application/json');
    expect(request!.body.toString('utf8')).toBe(
      '{"remove_attributes":["recol_commentaire","recol_suite_a_id"],' +
        '"attributes":{"recol_commentaire":[{"recol_commentaire":"Étiquette « abîmée »","locale":"fr_FR"}],"recol_suite_a_id":[]}}',
    );
  });
});

describe('getObject', () => {
  const objectReply = {
    ok: true,
    idno: { value: 'OBJ.2016.1' },
    preferred_labels: { fr_FR: [{ name: 'Vase en céramique' }] },
    'ca_objects.materiau': { '5': { fr_FR: 'céramique' }, '2': { fr_FR: ['terre', 'émail'] } },
    'ca_objects.vide': { '1': { fr_FR: [] } },
    intrinsic: { idno: 'ignored' },
    representations: {
      '30': { is_primary: true, mimetype: 'image/png', urls: { preview170: '/media/true.png', large: '/media/true-large.png' } },
      '10': { is_primary: 0, mimetype: '', urls: { small: '/media/zero.jpg' } },
      '20': { is_primary: '1', urls: { original: '/media/original.jpg' } },
      '25': { is_primary: '0' },
      '26': { is_primary: '0', urls: null },
      '27': { is_primary: '0', urls: { preview170: '/media/missing.jpg', original: '/media/missing-full.jpg' } },
    },
  };

  function serveObject(reply: object): void {
    peers.server.script = (request) => {
      if (request.path.startsWith('/gestion2/service.php/Item/ca_objects')) return { body: reply };
      if (request.path === '/media/missing.jpg') return { status: 404, body: 'absent', contentType: 'text/plain' };
      return { body: imageBytes, contentType: 'image/jpeg' };
    };
  }

  it('reads attributes, idno, label and the images in primary-first order with embedded thumbnails', async () => {
    const at = (path: string): string => `${peers.server.origin}${path}`;
    const withOrigin = JSON.parse(JSON.stringify(objectReply).replaceAll('"/media/', `"${peers.server.origin}/media/`)) as object;
    serveObject(withOrigin);
    const data = (type: string): string => `data:${type};base64,${imageBytes.toString('base64')}`;

    const summary = await getObject(settings(), legacyToken('T'), 3);

    expect(summary).toEqual({
      id: 3,
      idno: 'OBJ.2016.1',
      label: 'Vase en céramique',
      attributes: { materiau: ['terre', 'émail', 'céramique'] },
      thumbUrl: at('/media/original.jpg'),
      thumbDataUrl: data('image/jpeg'),
      media: [
        // "1" is the only primary; the others keep member order (ids ascending: 10, 27, 30), 25 and 26 have no address.
        { isPrimary: true, thumbUrl: at('/media/original.jpg'), fullUrl: at('/media/original.jpg'), thumbDataUrl: data('image/jpeg') },
        { isPrimary: false, thumbUrl: at('/media/zero.jpg'), fullUrl: at('/media/zero.jpg'), thumbDataUrl: data('image/jpeg') },
        // Thumbnail answered 404: kept without an embedded copy.
        { isPrimary: false, thumbUrl: at('/media/missing.jpg'), fullUrl: at('/media/missing-full.jpg') },
        { isPrimary: false, thumbUrl: at('/media/true.png'), fullUrl: at('/media/true-large.png'), thumbDataUrl: data('image/png') },
      ],
    });
    expect(summary.media[2]).not.toHaveProperty('thumbDataUrl');
    expect(peers.server.received[0]!.path).toBe('/gestion2/service.php/Item/ca_objects?id=3&authToken=T');
    // Thumbnails one after the other, in image order, exactly as given: no token, no credentials.
    const thumbnails = peers.server.received.slice(1);
    expect(thumbnails.map((r) => r.path)).toEqual(['/media/original.jpg', '/media/zero.jpg', '/media/missing.jpg', '/media/true.png']);
    for (const request of thumbnails) expect(request.headers.authorization).toBeUndefined();
  });

  it.each([
    ['a text idno', { ok: true, idno: 'OBJ.7' }, 'OBJ.7'],
    ['an idno record', { ok: true, idno: { value: 'OBJ.8' } }, 'OBJ.8'],
    ['no idno', { ok: true }, undefined],
  ])('%s', async (_case, reply, idno) => {
    serveObject(reply);
    const summary = await getObject(settings(), legacyToken('T'), 7);
    expect(summary.idno).toBe(idno);
    expect(summary).toMatchObject({ id: 7, label: '', attributes: {}, media: [] });
    expect(summary).not.toHaveProperty('thumbUrl');
  });

  it('accepts representations given as an array, and drops a thumbnail whose download fails', async () => {
    serveObject({
      ok: true,
      representations: [{ is_primary: 1, urls: { preview170: 'http://127.0.0.1:1/unreachable.jpg', original: '' } }],
    });
    const summary = await getObject(settings(), legacyToken('T'), 9);
    expect(summary.media).toEqual([
      { isPrimary: true, thumbUrl: 'http://127.0.0.1:1/unreachable.jpg', fullUrl: '' },
    ]);
    expect(summary.thumbUrl).toBe('http://127.0.0.1:1/unreachable.jpg');
    expect(summary).not.toHaveProperty('thumbDataUrl');
  });
});

describe('fetchThumbnailDataUrl', () => {
  it('embeds the body in Base64 under the given media type, nothing for a failure status', async () => {
    peers.server.script = (request) => (request.path === '/ok.gif' ? { body: imageBytes } : { status: 500, body: 'x' });
    await expect(fetchThumbnailDataUrl(`${peers.server.origin}/ok.gif`, 'image/gif')).resolves.toBe(
      `data:image/gif;base64,${imageBytes.toString('base64')}`,
    );
    await expect(fetchThumbnailDataUrl(`${peers.server.origin}/broken.gif`, 'image/gif')).resolves.toBeUndefined();
  });
});
