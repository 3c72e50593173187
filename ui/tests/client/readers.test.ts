import { describe, expect, it } from 'vitest';
import {
  attributeValues,
  firstText,
  flattenValues,
  memberOrder,
  preferredLabel,
  presentCodes,
  relatedItems,
  unescapedText,
} from '../../client/readers';
import { trimmed } from '../../client/text';

// Replies are parsed from text, as they come from the server: member order is the reply's.
const reply = (text: string): unknown => JSON.parse(text);

describe('memberOrder', () => {
  it.each([
    ['{"b":1,"10":2,"a":3,"2":4}', ['2', '10', 'b', 'a']],
    // Not array indices: leading zero, sign, 2^32 − 1 and beyond keep reply order.
    ['{"z":0,"007":1,"-1":2,"4294967295":3,"4294967294":4,"1":5}', ['1', '4294967294', 'z', '007', '-1', '4294967295']],
    ['["x","y"]', ['0', '1']],
  ])('%s', (text, names) => {
    expect(memberOrder(reply(text) as Record<string, unknown>)).toEqual(names);
  });
});

describe('preferredLabel', () => {
  it.each([
    ['absent', '{}', ''],
    ['false', '{"preferred_labels":false}', ''],
    ['empty text', '{"preferred_labels":""}', ''],
    ['fr_FR preferred', '{"preferred_labels":{"en_US":[{"name":"Vase"}],"fr_FR":[{"name":"Vase bleu"}]}}', 'Vase bleu'],
    ['only en_US', '{"preferred_labels":{"en_US":[{"name":"Jar"}]}}', 'Jar'],
    ['index-like locale first', '{"preferred_labels":{"en_US":[{"name":"Jar"}],"10":[{"name":"Dix"}]}}', 'Dix'],
    ['empty fr_FR wins', '{"preferred_labels":{"fr_FR":[],"en_US":[{"name":"Jar"}]}}', ''],
    ['null fr_FR falls back to the first member', '{"preferred_labels":{"en_US":[{"name":"Jar"}],"fr_FR":null}}', 'Jar'],
    ['record without name', '{"preferred_labels":{"fr_FR":[{"label_id":"1"}]}}', ''],
    ['null name', '{"preferred_labels":{"fr_FR":[{"name":null}]}}', ''],
    ['null first element', '{"preferred_labels":{"fr_FR":[null]}}', ''],
    ['edit format: the fr_FR record', '{"preferred_labels":[{"locale":"en_US","name":"Jar"},{"locale":"fr_FR","name":"Vase"}]}', 'Vase'],
    ['edit format without fr_FR: the first record', '{"preferred_labels":[{"locale":"en_US","name":"Jar"},{"locale":"de_DE","name":"Krug"}]}', 'Jar'],
    ['edit format, empty list', '{"preferred_labels":[]}', ''],
  ])('%s', (_case, text, label) => {
    expect(preferredLabel(reply(text))).toBe(label);
  });
});

describe('flattenValues', () => {
  it.each([
    ['absent', undefined, []],
    ['null', null, []],
    ['a text', 'x', []],
    ['a number', 3, []],
    ['texts one level deep only', { '1': 'a', '2': 'b' }, []],
    ['two levels', { '7': { fr_FR: 'Bronze' } }, ['Bronze']],
    ['innermost array of two texts', { '7': { fr_FR: ['a', 'b'] } }, ['a', 'b']],
    ['empty inner array appends nothing, nulls inside arrays kept', { '1': { x: [], y: [null, 'z'] } }, [null, 'z']],
    ['null inner member skipped', { '1': { x: null, y: 'v' } }, ['v']],
    ['sub-value records kept whole', [[{ code: 'A' }, { code: 'B' }]], [{ code: 'A' }, { code: 'B' }]],
    ['non-container outer members skipped', { a: 'skip', b: { c: 1 } }, [1]],
  ])('%s', (_case, value, values) => {
    expect(flattenValues(value)).toEqual(values);
  });

  it('visits keyed ids ascending, whatever the reply order', () => {
    expect(flattenValues(reply('{"12":{"fr_FR":"second"},"3":{"fr_FR":"first"}}'))).toEqual(['first', 'second']);
  });
});

describe('attributeValues, firstText, presentCodes', () => {
  const item = reply(`{
    "idno": "REC.1",
    "ca_objects.materiau": {"1": {"fr_FR": "bois"}},
    "ca_occurrences.blank": {"1": {"fr_FR": "   "}},
    "ca_occurrences.etat": {"1": {"fr_FR": " \\u00a0"}, "2": {"fr_FR": "  bon état\\u2028"}},
    "ca_occurrences.loc": {"1": {"fr_FR": [{"batiment": "B", "salle": "  "}, {"salle": " 12 "}]}},
    "ca_occurrences.first": {"1": {"fr_FR": {"z": " premier ", "a": "second"}}},
    "ca_occurrences.nombre": {"1": {"fr_FR": 3}},
    "ca_occurrences.nul": null,
    "nul": {"1": {"fr_FR": "nu"}},
    "ca_occurrences.vide": {"1": {"fr_FR": []}}
  }`);

  it.each([
    ['prefixed member', 'etat', [' \u00a0', '  bon état\u2028']],
    ['bare code when prefixed is null', 'nul', ['nu']],
    ['absent', 'inconnu', []],
  ])('attributeValues: %s', (_case, code, values) => {
    expect(attributeValues(item, code)).toEqual(values);
  });

  it.each([
    ['skips blank texts, trims the next', 'etat', undefined, 'bon état'],
    ['sub-element read in each record in turn', 'loc', 'salle', '12'],
    ['record without the sub-element passed over, no fallback', 'loc', 'batiment', 'B'],
    ['missing sub-element everywhere', 'loc', 'vitrine', ''],
    ['first member of a record without sub-element code', 'first', undefined, 'premier'],
    ['numbers are passed over', 'nombre', undefined, ''],
    ['only white space', 'blank', undefined, ''],
    ['absent attribute', 'inconnu', undefined, ''],
  ])('firstText: %s', (_case, code, sub, text) => {
    expect(firstText(item, code, sub)).toBe(text);
  });

  it('firstText with a sub-element code does not read a record lacking it', () => {
    const records = reply('{"ca_occurrences.x":{"1":{"fr_FR":[{"other":"texte"},{"wanted":"bon"}]}}}');
    expect(firstText(records, 'x', 'wanted')).toBe('bon');
    expect(firstText(records, 'x', 'missing')).toBe('');
  });

  it('presentCodes keeps occurrence attributes with values, in member order', () => {
    // "blank" holds a value (white space is still a value); "nul" is found under its bare code.
    expect(presentCodes(item)).toEqual(['blank', 'etat', 'loc', 'first', 'nombre', 'nul']);
  });
});

describe('relatedItems', () => {
  it('builds occurrences and objects with every fallback', () => {
    const item = reply(`{"related": {
      "ca_occurrences": [
        {"occurrence_id": "7", "name": "Campagne 2016", "idno": "CAMP.2016", "item_type_id": "5",
         "relationship_typename": "fait partie de", "relationship_type_code": "partie"},
        {"id": 8, "label": "par label", "idno": ""},
        {"row_id": "9", "display_label": "par display", "idno": 0},
        {"occurrence_id": null, "id": "x", "idno": "ID.ONLY", "item_type_id": null},
        {"id": 8, "label": "par label", "idno": ""}
      ],
      "ca_objects": [
        {"object_id": 4, "idno": 12, "relationship_type_code": "recole", "relationship_typename": null}
      ]}}`);
    expect(relatedItems(item)).toEqual({
      occurrences: [
        {
          id: 7,
          label: 'Campagne 2016',
          idno: 'CAMP.2016',
          typeId: 5,
          relationshipTypename: 'fait partie de',
          relationshipTypeCode: 'partie',
        },
        { id: 8, label: 'par label' },
        { id: 9, label: 'par display' },
        { id: Number.NaN, label: 'ID.ONLY', idno: 'ID.ONLY' },
        { id: 8, label: 'par label' },
      ],
      objects: [{ id: 4, label: '12', idno: '12', relationshipTypeCode: 'recole', relationshipTypename: null }],
    });
    // Absent fields are left out, not set to undefined: the cache file must not grow keys.
    expect(Object.keys(relatedItems(item).occurrences[1]!)).toEqual(['id', 'label']);
  });

  it.each([
    ['no related', '{}'],
    ['null related', '{"related":null}'],
    ['null lists', '{"related":{"ca_occurrences":null}}'],
  ])('%s gives empty lists', (_case, text) => {
    expect(relatedItems(reply(text))).toEqual({ occurrences: [], objects: [] });
  });

  it.each([
    ['a list that is not an array', '{"related":{"ca_objects":{"1":{"object_id":1}}}}'],
    ['a null element', '{"related":{"ca_occurrences":[{"id":1},null]}}'],
  ])('raises on %s, not as a CaError', (_case, text) => {
    let raised: unknown;
    try {
      relatedItems(reply(text));
    } catch (error) {
      raised = error;
    }
    expect(raised).toBeInstanceOf(Error);
    expect((raised as Error).name).not.toBe('CaError');
  });
});

describe('unescapedText', () => {
  it.each([
    ['the server\'s own escaping', 'Cote &lt; 1900 & à revoir', 'Cote < 1900 & à revoir'],
    ['once: an escaped entity stays an entity', '&amp;lt; &AMP;', '&lt; &'],
    ['numeric, decimal and hexadecimal', '&#60;&#x3E;&#X27;', "<>'"],
    ['unknown or out of range kept', '&nbsp; &#0; &#x110000; & ;', '&nbsp; &#0; &#x110000; & ;'],
  ])('%s', (_name, text, expected) => expect(unescapedText(text)).toBe(expected));
});

describe('trimmed', () => {
  it.each([
    ['\t\n\v\f\r x \r\n', 'x'],
    ['\u00a0\u2000\u200a\u202f\u205f\u3000\u1680x\u00a0', 'x'],
    ['\u2028\u2029\ufeffx\ufeff', 'x'],
    ['\u0085x\u0085', '\u0085x\u0085'],
    // Zero-width space (U+200B) is not in category Zs.
    ['\u200bx', '\u200bx'],
    ['a  b', 'a  b'],
    [' \u00a0 ', ''],
  ])('%j', (text, expected) => {
    expect(trimmed(text)).toBe(expected);
  });
});
