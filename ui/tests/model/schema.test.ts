import { describe, expect, it } from 'vitest';
import { fieldSections, preloadListIds } from '../../model/schema';
import { attributeLabel, attributeLabels, humanizeCode } from '../../model/labels';

describe('check-record schema', () => {
  const fields = fieldSections.flatMap((s) => s.fields);
  const leaves = fields.flatMap((f) => f.leaves);

  it('has the three tabs, 39 fields and 85 leaves of each widget kind', () => {
    expect(fieldSections.map((s) => [s.key, s.title, s.readonly ?? false])).toEqual([
      ['identification', 'Identification', true],
      ['recolement', 'Récolement', false],
      ['suite', 'Suites', false],
    ]);
    expect(fieldSections.map((s) => s.fields.length)).toEqual([10, 19, 10]);
    expect(leaves).toHaveLength(85);
    const count = (w: string) => leaves.filter((l) => l.widget === w).length;
    expect(['checkbox', 'select', 'date', 'text', 'readonly'].map(count)).toEqual([23, 5, 18, 27, 12]);
  });

  it('uses every field code and leaf code once, with a list exactly on checkboxes and selects', () => {
    const codes = [...new Set(fields.map((f) => f.code)), ...leaves.map((l) => l.code)];
    // A single-leaf field shares its code with its leaf; otherwise no code repeats.
    const singles = fields.filter((f) => f.leaves.length === 1 && f.leaves[0]!.code === f.code).length;
    expect(new Set(codes).size).toBe(codes.length - singles);
    expect(new Set(leaves.map((l) => l.code)).size).toBe(85);
    for (const l of leaves) expect(l.listId !== undefined).toBe(l.widget === 'checkbox' || l.widget === 'select');
  });

  it('builds follow-ups with the "À faire" checkbox first and keeps the complaints one short', () => {
    const suite = fieldSections[2]!.fields;
    for (const f of suite) expect(f.leaves[0]).toMatchObject({ label: 'À faire', widget: 'checkbox' });
    expect(suite.at(-1)!.leaves.map((l) => [l.code, l.label, l.widget])).toEqual([
      ['recol_suites_plaintes_plainte', 'À faire', 'checkbox'],
      ['recol_suites_plaintes_date', 'Date', 'date'],
    ]);
    expect(suite[0]!.leaves.map((l) => l.widget)).toEqual(['checkbox', 'text', 'date', 'text']);
    const inscription = fieldSections[1]!.fields.find((f) => f.code === 'inscription_recolement')!;
    expect(inscription.leaves.map((l) => l.widget)).toEqual(['checkbox', 'text', 'readonly']);
  });

  it('preloads the 27 lists in order, the done list first, each once', () => {
    expect(preloadListIds()).toEqual([
      125, 133, 135, 134, 136, 96, 97, 98, 99, 123, 108, 115, 93, 81, 121, 53, 84, 119, 128, 130, 131, 129, 132, 120, 118, 124, 137,
    ]);
  });
});

describe('attribute labels', () => {
  it('holds 63 entries, first and last in place', () => {
    const keys = [...attributeLabels.keys()];
    expect(keys).toHaveLength(63);
    expect([keys[0], keys.at(-1)]).toEqual(['recolement_decennal', 'constatEtat']);
  });

  it.each([
    ['statut_juridique', 'Statut Juridique'],
    ['date_validation_recolement_2', 'Date Validation Recolement 2'],
    ['objectProductionDate', 'ObjectProductionDate'],
    ['useMethod', 'UseMethod'],
    ['_cache', ' Cache'],
    ['a__b', 'A  B'],
    ['2e_partie', '2e Partie'],
    ['été_x', 'éTé X'],
    ['', ''],
  ])('humanizes %j as %j', (code, caption) => {
    expect(humanizeCode(code)).toBe(caption);
    expect(attributeLabel(code)).toBe(caption);
  });

  it('matches codes exactly and case-sensitively', () => {
    expect(attributeLabel('domaine')).toBe('Domaine');
    expect(attributeLabel('recol_presence_num_c')).toBe("Présence du numéro d'inventaire");
    expect(attributeLabel('done')).toBe('Récolement fait');
    expect(attributeLabel('Done')).toBe('Done');
    expect(attributeLabel('DOMAINE')).toBe('DOMAINE');
  });
});
