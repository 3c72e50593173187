// Reply bodies shaped like a Providence 2.0 server's: display format (values
// keyed by value id, then locale, then sub-element, list values as labels),
// edit format (value records with locale, list values as item ids, dates with
// "<code>_sort_"), object reads with representations keyed by id.
import { objectElements, occurrenceElements, type Element } from './elements';
import { findItem } from './lists';
import type { AttributeValue, Attributes, Museum, MuseumObject, Occurrence, Representation, SubValue } from './types';

export type Rendition = 'preview170' | 'original';
export type MediaUrl = (rep: Representation, rendition: Rendition) => string;

const typeIds = { campagne: 99, recolement: 100 } as const;
const typeNames = { campagne: 'Campagne de récolement', recolement: 'Fiche de récolement' } as const;
const objectTypeId = 23;
const localeId = '7';

function sortKey(text: string): string {
  return text.split(/\s+/).map((w) => w.padEnd(14, ' ')).join(' ');
}

/** Attribute codes in element order, then codes the table does not know. */
function orderedCodes(attributes: Attributes, elements: ReadonlyMap<string, Element>): string[] {
  const present = Object.keys(attributes).filter((c) => (attributes[c]?.length ?? 0) > 0);
  const known = [...elements.keys()].filter((c) => present.includes(c));
  return [...known, ...present.filter((c) => !elements.has(c))];
}

function displaySubs(museum: Museum, element: Element | undefined, value: AttributeValue): Record<string, SubValue> {
  if (!element) return { ...value.subs };
  const out: Record<string, SubValue> = {};
  for (const sub of element.subs) {
    const raw = value.subs[sub.code] ?? null;
    if (sub.kind === 'list') {
      out[sub.code] = raw === null ? null : (findItem(museum.lists, sub.listId!, Number(raw))?.label ?? String(raw));
    } else if (sub.kind === 'date') {
      out[sub.code] = raw ?? '';
      out[`${sub.code}_sort_`] = value.subs[`${sub.code}_sort_`] ?? null;
    } else {
      out[sub.code] = raw;
    }
  }
  return out;
}

function displayAttributes(museum: Museum, attributes: Attributes, elements: ReadonlyMap<string, Element>, prefix: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const code of orderedCodes(attributes, elements)) {
    const byId: Record<string, Record<string, Record<string, SubValue>>> = {};
    for (const value of attributes[code]!) {
      const entry = (byId[String(value.valueId)] ??= {});
      entry[value.locale] = displaySubs(museum, elements.get(code), value);
    }
    out[`${prefix}.${code}`] = byId;
  }
  return out;
}

function preferredLabels(idName: string, id: number, label: string, typeId: number | null): Record<string, unknown> {
  return {
    fr_FR: [{
      label_id: String(id), [idName]: String(id), locale_id: localeId, type_id: null, name: label, name_sort: sortKey(label),
      source_info: '', is_preferred: '1', sdatetime: null, edatetime: null, access: '0', notes: '',
      item_type_id: typeId === null ? null : String(typeId),
    }],
  };
}

function representationRecord(rep: Representation, label: string, media: MediaUrl): Record<string, unknown> {
  const preview = media(rep, 'preview170');
  const original = media(rep, 'original');
  return {
    representation_id: String(rep.id),
    is_primary: rep.isPrimary ? '1' : '0',
    access: '1',
    status: '0',
    name: label,
    locale_id: localeId,
    type_id: '116',
    idno: '',
    mimetype: rep.mimetype,
    original_filename: '',
    rank: String(rep.id),
    tags: {
      preview170: `<img src='${preview}' width='170' height='128' alt='${label}' />`,
      original: `<img src='${original}' width='400' height='300' alt='${label}' />`,
    },
    urls: { preview170: preview, original },
    typename: 'front',
    label: '[BLANK]',
    dimensions: { preview170: '170p x 128p; 8 bpp; SRGB', original: '400p x 300p; 8 bpp; SRGB' },
  };
}

interface Relation {
  relationId: number;
  direction: 'ltor' | 'rtol';
  typename: string;
  code: string;
  typeId: string;
  rank: number;
  rowId: number;
}

function relatedOccurrence(occ: Occurrence, rel: Relation): Record<string, unknown> {
  return {
    item_type_id: String(typeIds[occ.type]), item_source_id: null, occurrence_id: String(occ.id), sdatetime: null, edatetime: null,
    relationship_type_id: rel.typeId, idno: occ.idno, idno_sort: sortKey(occ.idno), relation_id: String(rel.relationId),
    name: occ.label, locale_id: localeId, source_info: '', row_id: String(rel.rowId), rank: String(rel.rank),
    labels: { [localeId]: occ.label }, _key: 'relation_id', direction: rel.direction,
    relationship_typename: rel.typename, relationship_type_code: rel.code, label: occ.label, representations: [],
  };
}

function relatedObject(obj: MuseumObject, rel: Relation, media: MediaUrl): Record<string, unknown> {
  const reps: Record<string, unknown> = {};
  for (const rep of obj.representations) reps[String(rep.id)] = representationRecord(rep, obj.label, media);
  return {
    item_type_id: String(objectTypeId), item_source_id: null, object_id: String(obj.id), sdatetime: null, edatetime: null,
    relationship_type_id: rel.typeId, idno: obj.idno, idno_sort: sortKey(obj.idno), relation_id: String(rel.relationId),
    name: obj.label, locale_id: localeId, source_info: '', row_id: String(rel.rowId), rank: String(rel.rank),
    labels: { [localeId]: obj.label }, _key: 'relation_id', direction: rel.direction,
    relationship_typename: rel.typename, relationship_type_code: rel.code, label: obj.label, representations: reps,
  };
}

/** Campaigns listing a check record, in campaign id order. */
function campaignsOf(museum: Museum, ficheId: number): Occurrence[] {
  const out: Occurrence[] = [];
  for (const occ of museum.occurrences.values()) if (occ.type === 'campagne' && occ.ficheIds.includes(ficheId)) out.push(occ);
  return out;
}

function occurrenceRelated(museum: Museum, occ: Occurrence, media: MediaUrl): Record<string, unknown> | undefined {
  const related: Record<string, unknown> = {};
  if (occ.objectId !== undefined) {
    const obj = museum.objects.get(occ.objectId);
    if (obj) {
      related.ca_objects = [relatedObject(obj, { relationId: occ.id, direction: 'rtol', typename: 'récole', code: 'recole', typeId: '100', rank: 1, rowId: occ.id }, media)];
    }
  }
  const occurrences: Record<string, unknown>[] = [];
  if (occ.type === 'campagne') {
    occ.ficheIds.forEach((id, i) => {
      const fiche = museum.occurrences.get(id);
      if (fiche) occurrences.push(relatedOccurrence(fiche, { relationId: occ.id * 100000 + i + 1, direction: 'ltor', typename: 'a pour fiche de récolement', code: 'campagne_recolement', typeId: '103', rank: i + 1, rowId: occ.id }));
    });
  } else {
    for (const campaign of campaignsOf(museum, occ.id)) {
      const i = campaign.ficheIds.indexOf(occ.id);
      occurrences.push(relatedOccurrence(campaign, { relationId: campaign.id * 100000 + i + 1, direction: 'rtol', typename: 'fait partie de la campagne', code: 'campagne_recolement', typeId: '103', rank: i + 1, rowId: occ.id }));
    }
  }
  if (occurrences.length > 0) related.ca_occurrences = occurrences;
  return Object.keys(related).length > 0 ? related : undefined;
}

function intrinsic(occ: Occurrence): Record<string, unknown> {
  return {
    occurrence_id: occ.id, type_id: typeIds[occ.type], idno: occ.idno, access: 0, status: 0, deleted: '0', rank: occ.id,
    acl_inherit_from_parent: 0, access_inherit_from_parent: 0, view_count: 0,
  };
}

/** `item/ca_occurrences/id/<id>`: the display format. */
export function displayOccurrence(museum: Museum, occ: Occurrence, media: MediaUrl): Record<string, unknown> {
  const reply: Record<string, unknown> = {
    ok: true,
    preferred_labels: preferredLabels('occurrence_id', occ.id, occ.label, typeIds[occ.type]),
    occurrence_id: { value: occ.id },
    intrinsic: intrinsic(occ),
    type_id: { value: typeIds[occ.type], display_text: { en_US: occ.type === 'campagne' ? 'Inventory campaign' : 'Inventory record', fr_FR: typeNames[occ.type] } },
    idno: { value: occ.idno },
    access: { value: 0, display_text: { en_US: 'not accessible to public', fr_FR: null } },
    status: { value: 0, display_text: { en_US: 'new', fr_FR: null } },
    deleted: { value: '0' },
    num_comments: 0,
    ...displayAttributes(museum, occ.attributes, occurrenceElements, 'ca_occurrences'),
  };
  const related = occurrenceRelated(museum, occ, media);
  if (related) reply.related = related;
  return reply;
}

function editAttributes(attributes: Attributes, elements: ReadonlyMap<string, Element>): Record<string, unknown> | undefined {
  const codes = orderedCodes(attributes, elements);
  if (codes.length === 0) return undefined;
  const out: Record<string, unknown> = {};
  for (const code of codes) out[code] = attributes[code]!.map((v) => ({ locale: v.locale, ...v.subs }));
  return out;
}

/** `Item/ca_occurrences?id=<id>&format=edit`: the edit format. */
export function editOccurrence(museum: Museum, occ: Occurrence, media: MediaUrl): Record<string, unknown> {
  const reply: Record<string, unknown> = {
    ok: true,
    intrinsic_fields: intrinsic(occ),
    preferred_labels: [{ locale: 'fr_FR', name: occ.label, access: '0', notes: '', source_info: '' }],
  };
  const attributes = editAttributes(occ.attributes, occurrenceElements);
  if (attributes) reply.attributes = attributes;
  const related = occurrenceRelated(museum, occ, media);
  if (related) reply.related = related;
  return reply;
}

/** `Item/ca_objects?id=<id>`: the object with its attributes and representations. */
export function displayObject(museum: Museum, obj: MuseumObject, media: MediaUrl): Record<string, unknown> {
  const representations: Record<string, unknown> = {};
  for (const rep of obj.representations) representations[String(rep.id)] = representationRecord(rep, obj.label, media);
  const checks: Record<string, unknown>[] = [];
  for (const occ of museum.occurrences.values()) {
    if (occ.type === 'recolement' && occ.objectId === obj.id) {
      checks.push(relatedOccurrence(occ, { relationId: occ.id, direction: 'ltor', typename: 'a été récolé dans', code: 'recole', typeId: '100', rank: checks.length + 1, rowId: obj.id }));
    }
  }
  const reply: Record<string, unknown> = {
    ok: true,
    preferred_labels: preferredLabels('object_id', obj.id, obj.label, objectTypeId),
    object_id: { value: obj.id },
    intrinsic: { object_id: obj.id, type_id: objectTypeId, idno: obj.idno, access: 0, status: 0, deleted: '0' },
    type_id: { value: objectTypeId, display_text: { en_US: 'Object', fr_FR: 'Objet' } },
    idno: { value: obj.idno },
    is_deaccessioned: { value: '0' },
    access: { value: 0, display_text: { en_US: 'not accessible to public', fr_FR: null } },
    status: { value: 0, display_text: { en_US: 'new', fr_FR: null } },
    deleted: { value: '0' },
    num_comments: 0,
    ...displayAttributes(museum, obj.attributes, objectElements, 'ca_objects'),
  };
  if (obj.representations.length > 0) reply.representations = representations;
  const related: Record<string, unknown> = {};
  if (checks.length > 0) related.ca_occurrences = checks;
  if (obj.representations.length > 0) {
    related.ca_object_representations = obj.representations.map((rep) => ({
      item_type_id: '116', representation_id: String(rep.id), idno: '', relation_id: String(rep.id), name: '[BLANK]',
      locale_id: localeId, is_primary: rep.isPrimary ? '1' : '0', row_id: String(obj.id), rank: String(rep.id), label: '[BLANK]',
    }));
  }
  if (Object.keys(related).length > 0) reply.related = related;
  return reply;
}

/** `Item/ca_objects?id=<id>&format=edit`. */
export function editObject(obj: MuseumObject): Record<string, unknown> {
  const reply: Record<string, unknown> = {
    ok: true,
    intrinsic_fields: { object_id: obj.id, type_id: objectTypeId, idno: obj.idno, access: 0, status: 0, deleted: '0' },
    preferred_labels: [{ locale: 'fr_FR', name: obj.label, access: '0', notes: '', source_info: '' }],
  };
  const attributes = editAttributes(obj.attributes, objectElements);
  if (attributes) reply.attributes = attributes;
  return reply;
}

/** A search reply: no `results` member at all when nothing matched. */
export function searchReply(results: Record<string, unknown>[]): Record<string, unknown> {
  return results.length === 0 ? { ok: true, total: 0 } : { ok: true, total: results.length, results };
}

export function occurrenceHit(occ: Occurrence): Record<string, unknown> {
  return { occurrence_id: occ.id, id: occ.id, idno: occ.idno, display_label: occ.label };
}
