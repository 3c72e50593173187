// The client against our sample Providence server, through the Node host: the
// happy paths end to end, with replies shaped like a real server's.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { firstText, preferredLabel, relatedItems } from '../../client/readers';
import type { ConnectionSettings } from '../../client/records';
import {
  campaignTypeCode,
  checkedObjectRelationshipCode,
  ficheTypeCode,
  findListItems,
  findOccurrencesByType,
  getItem,
  getItemForEdit,
  getObject,
  putItemAttributes,
  signIn,
} from '../../client/webService';
import { startSampleServer, type SampleServer } from '../../../tools/sample-providence/server';
import { useSamplePeers } from '../support/samplePeers';

const peers = useSamplePeers();

const settings = (): ConnectionSettings => ({ baseUrl: `${peers.server.baseUrl}///`, username: peers.server.username, password: peers.server.password });

function occurrencesOf(type: 'campagne' | 'recolement') {
  return [...peers.server.data.occurrences.values()].filter((o) => o.type === type).sort((a, b) => a.id - b.id);
}

describe('sample server round trip', () => {
  it('signs in, searches both occurrence types and reads a check record with its object link', async () => {
    const token = await signIn(settings());
    expect(peers.host.requests[0]!.url).toBe(`${peers.server.baseUrl}/service.php/auth/login`);

    const campaigns = await findOccurrencesByType(settings(), token, campaignTypeCode);
    expect(campaigns).toEqual(occurrencesOf('campagne').map((o) => ({ id: o.id, idno: o.idno, label: o.label })));
    const fiches = await findOccurrencesByType(settings(), token, ficheTypeCode);
    expect(fiches.map((hit) => hit.id)).toEqual(occurrencesOf('recolement').map((o) => o.id));

    const fiche = occurrencesOf('recolement').find((o) => o.objectId !== undefined)!;
    const item = await getItem(settings(), token, fiche.id);
    expect(preferredLabel(item)).toBe(fiche.label);
    const objects = relatedItems(item).objects.filter((o) => o.relationshipTypeCode === checkedObjectRelationshipCode);
    expect(objects.map((o) => o.id)).toEqual([fiche.objectId]);
  });

  it('writes attributes that a later edit-format read shows, and clears a code mapped to nothing', async () => {
    const token = await signIn(settings());
    const fiche = occurrencesOf('recolement')[0]!;
    const text = 'Caisse « B12 » — réserve nord';
    await putItemAttributes(settings(), token, fiche.id, {
      recol_designation_contenant: [{ recol_designation_contenant: text, locale: 'fr_FR' }],
    });
    const edit = await getItemForEdit(settings(), token, fiche.id);
    expect(edit.recol_designation_contenant).toEqual([expect.objectContaining({ recol_designation_contenant: text })]);
    expect(firstText(await getItem(settings(), token, fiche.id), 'recol_designation_contenant')).toBe(text);

    await putItemAttributes(settings(), token, fiche.id, { recol_designation_contenant: [] });
    expect((await getItemForEdit(settings(), token, fiche.id)).recol_designation_contenant).toBeUndefined();
  });

  it('reads the items of a value list', async () => {
    const token = await signIn(settings());
    const list = peers.server.data.lists.get(125)!;
    await expect(findListItems(settings(), token, 125)).resolves.toEqual(
      list.items.map((i) => ({ id: i.itemId, idno: i.idno, label: i.label })),
    );
  });

  it('reads an object with its images embedded, primary first; a missing thumbnail only loses its copy', async () => {
    const token = await signIn(settings());
    const object = [...peers.server.data.objects.values()].find((o) => o.representations.length > 1)!;
    const summary = await getObject(settings(), token, object.id);
    expect(summary).toMatchObject({ id: object.id, idno: object.idno, label: object.label });
    expect(summary.media).toHaveLength(object.representations.length);
    expect(summary.media.map((m) => m.isPrimary)).toEqual(
      [...object.representations].sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary)).map((r) => r.isPrimary),
    );
    for (const media of summary.media) {
      expect(media.thumbDataUrl).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
      expect(media.fullUrl).toMatch(/_original\.png$/);
    }
    expect(summary.thumbDataUrl).toBe(summary.media[0]!.thumbDataUrl);

    peers.server.faults.set('image', { status: 404 });
    const withoutImages = await getObject(settings(), token, object.id);
    expect(withoutImages.media).toHaveLength(object.representations.length);
    for (const media of withoutImages.media) expect(media).not.toHaveProperty('thumbDataUrl');
    expect(withoutImages.thumbUrl).toBe(summary.thumbUrl);
  });
});

describe('sign-in encoding', () => {
  let latin: SampleServer;
  beforeAll(async () => {
    latin = await startSampleServer({ username: 'Hélène', password: 'clé façon' });
  });
  afterAll(() => latin.close());

  it('signs in with an account holding letters of ISO-8859-1', async () => {
    await expect(signIn({ baseUrl: latin.baseUrl, username: 'Hélène', password: 'clé façon' })).resolves.toMatchObject({ value: expect.stringMatching(/^[0-9a-f]{64}$/) });
  });
});
