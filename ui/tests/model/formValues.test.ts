import { beforeEach, describe, expect, it } from 'vitest';
import type { EditValueRecord, Fiche } from '../../model/cache';
import { buildFormModel, formatSortDate, isValidFormDate, pickEditValue } from '../../model/formModel';
import { doneStatus } from '../../model/outbox';
import { dateProblem, dateProblemBrief, dateProblemText, shownDate } from '../../model/dates';
import { clearLists, setListOptions, yesNoPair } from '../../model/lists';

describe('formatSortDate', () => {
  it.each([
    ['2024.0312', '12/03/2024'],
    ['2024.0300', '03/2024'],
    ['2024.03', '03/2024'],
    ['2024.0000', '2024'],
    ['2024', '2024'],
    ['2024.0312/2024.0315', '12/03/2024 - 15/03/2024'],
    ['2024.0312/2024.0312', '12/03/2024'],
    ['2026.03020000000000000000/2026.03022359590000000000', '02/03/2026'],
    ['.0312', ''],
    ['2024.3', '3/2024'],
    ['2024.0312/.05', '12/03/2024'],
    ['2024.0312/2025/2026', '12/03/2024 - 2025'],
  ])('%j gives %j', (sort, text) => expect(formatSortDate(sort)).toBe(text));
});

describe('the date a leaf shows', () => {
  it.each([
    ['plain, in day/month/year form', '12 Février 2018', '2018.02120000000000000000/2018.02122359590000000000', '12/02/2018'],
    ['first of the month', '1er Mars 2026', '2026.0301', '01/03/2026'],
    ['circa flag, even without a word', '2009', '2009.01010000001000000000/2009.12312359591000000000', '2009'],
    ['"vers"', ' vers 2009 ', '2009.01010000001000000000/2009.12312359591000000000', 'vers 2009'],
    ['open end', 'après 2020', '2020.01010000000000000000/2000000000.12312359590000000000', 'après 2020'],
    ['open start', 'avant 1900', '-2000000000.01010000000000000000/1900.12312359590000000000', 'avant 1900'],
    ['a word no day/month/year holds', 'XIXe siècle', '1801.01010000000000000000/1900.12312359590000000000', 'XIXe siècle'],
    ['no server text', '', '2024.0312', '12/03/2024'],
    ['no sortable form', 'vers 2009', '', ''],
    ['a first of the month in words', 'vers 1 avril 2017', '2017.04010000001000000000/2017.04012359591000000000', 'vers 1er avril 2017'],
    ['an eleventh stays as written', 'vers 11 avril 2017', '2017.04110000001000000000/2017.04112359591000000000', 'vers 11 avril 2017'],
  ])('%s', (_name, text, sort, shown) => expect(shownDate(text, sort)).toBe(shown));
});

describe('date check before a write', () => {
  it.each([
    ['', true], ['12/03/2024', true], ['5/3/2024', true], ['29/02/2024', true], ['03/2024', true], ['2024', true],
    ['12/03/2024 - 15/03/2024', true], ['03/2024 - 2025', true],
    ['29/02/2023', false], ['31/04/2024', false], ['00/03/2024', false], ['12/13/2024', false], ['13/2024', false],
    ['pas une date', false], ['2 Mars 2026', false], ['12/03/24', false], ['12/03/2024 - ', false],
    ['2024 - 2025 - 2026', false], ['12-03-2024', false], [' 12/03/2024', false],
  ])('%j is acceptable: %s', (text, ok) => expect(isValidFormDate(text)).toBe(ok));

  const format = 'Date non reconnue : format attendu JJ/MM/AAAA.';
  it.each([
    // typed, message next to the field, cause within the save bar's sentence
    ['31/02/2024', "Le 31/02/2024 n'existe pas.", "le 31/02/2024 n'existe pas"],
    ['29/02/2023', "Le 29/02/2023 n'existe pas.", "le 29/02/2023 n'existe pas"],
    ['00/03/2024', "Le 00/03/2024 n'existe pas.", "le 00/03/2024 n'existe pas"],
    ['12/13/2024', "Le 12/13/2024 n'existe pas.", "le 12/13/2024 n'existe pas"],
    ['13/2024', "Le mois 13/2024 n'existe pas.", "le mois 13/2024 n'existe pas"],
    ['01/01/2024 - 31/04/2024', "Le 31/04/2024 n'existe pas.", "le 31/04/2024 n'existe pas"],
    // A wrong form wins: the format is what the user needs, even beside an impossible day.
    ['31/02/2024 - 2 mars', format, 'format attendu JJ/MM/AAAA'],
    ['pas une date', format, 'format attendu JJ/MM/AAAA'],
    ['12/03/24', format, 'format attendu JJ/MM/AAAA'],
    ['12-03-2024', format, 'format attendu JJ/MM/AAAA'],
    ['2024 - 2025 - 2026', format, 'format attendu JJ/MM/AAAA'],
  ])('%j: %s', (text, message, brief) => {
    const problem = dateProblem(text)!;
    expect([dateProblemText(problem), dateProblemBrief(problem)]).toEqual([message, brief]);
  });
});

describe('pickEditValue', () => {
  it.each([
    ['passes over a record of empties', [{ locale: 'fr_FR', a: '', b: null, a_sort_: 'x' }, { locale: 'fr_FR', a: 'v' }], 1],
    ['takes the first when all are empty', [{ locale: 'fr_FR', a: '' }, { locale: 'en_US' }], 0],
    ['takes a zero as a value', [{ locale: 'fr_FR', a: 0 }, { a: 'v' }], 0],
  ] as [string, EditValueRecord[], number][])('%s', (_name, records, index) => {
    expect(pickEditValue(records)).toBe(records[index]);
  });
  it('gives an empty record for no records', () => expect(pickEditValue([])).toEqual({}));
});

describe('buildFormModel', () => {
  const fiche = (editAttributes?: Fiche['editAttributes']): Fiche => ({
    id: 4, idno: '', label: '', detailLoaded: true, ...(editAttributes ? { editAttributes } : {}),
  });

  it('converts each widget kind', () => {
    const model = buildFormModel(
      fiche({
        identification_pb: [{ locale: 'fr_FR', identification_pb: '0' }],
        conformite: [{ locale: 'fr_FR', conformite: 'abc' }],
        recol_objet_inventorie_plsfois: [{ locale: 'fr_FR', recol_objet_inventorie_plsfois: '12' }],
        presence_bien: [{ locale: 'fr_FR', presence_bien: 171 }],
        constatEtat: [{ locale: 'fr_FR', etat_global: 172, remarques_etatActuel: 'Fente', constat_date: '2 Mars 2026', constat_date_sort_: '2026.0302' }],
        source_type: [{ locale: 'fr_FR', source_type: 42 }],
        inscription_recolement: [{ locale: 'fr_FR', inscription_reco: null, inscription_precisions: 'lu' }],
        recolement_date: [{ locale: 'fr_FR', recolement_date: 'texte', recolement_date_sort_: '' }],
      }),
    );
    expect(model.identification_pb).toEqual({ identification_pb: '' });
    expect(model.conformite).toEqual({ conformite: '' });
    expect(model.recol_objet_inventorie_plsfois).toEqual({ recol_objet_inventorie_plsfois: 12 });
    expect(model.presence_bien).toEqual({ presence_bien: 171 });
    expect(model.constatEtat).toEqual({ etat_global: 172, remarques_etatActuel: 'Fente', constat_date: '02/03/2026' });
    expect(model.source_type).toEqual({ source_type: '42' });
    expect(model.inscription_recolement).toEqual({ inscription_reco_marque: '', inscription_reco: '', inscription_precisions: 'lu' });
    expect(model.recolement_date).toEqual({ recolement_date: '' });
  });

  it('holds every editable field and leaf, and nothing of the read-only tab', () => {
    const model = buildFormModel(fiche());
    expect(Object.keys(model)).toHaveLength(29);
    expect(Object.values(model).flatMap((v) => Object.keys(v))).toHaveLength(74);
    expect(model.domaine).toBeUndefined();
    expect(Object.values(model).flatMap((v) => Object.values(v)).every((v) => v === '')).toBe(true);
  });
});

describe('yes/no pairs and the done status', () => {
  beforeEach(() => clearLists());
  const item = (id: number, idno: string, label: string) => ({ id, idno, label });

  it.each([
    ['by idno', [item(1, 'oui', 'x'), item(2, 'non', 'y')], { oui: 1, non: 2 }],
    ['by label only', [item(1, 'a', ' Oui '), item(2, 'b', 'NON')], { oui: 1, non: 2 }],
    ['by underscore suffix', [item(1, 'reponse_oui', ''), item(2, 'reponse_non_', '')], { oui: 1, non: 2 }],
    ['first matches win', [item(1, 'oui', ''), item(2, 'oui', ''), item(3, 'non', ''), item(4, 'non', '')], { oui: 1, non: 3 }],
    ['yes item not looked at for no', [item(1, 'oui', 'non'), item(2, 'x_non', '')], { oui: 1, non: 2 }],
    ['no "no" item', [item(1, 'oui', '')], undefined],
    ['"oui_" is not yes', [item(1, 'oui_', ''), item(2, 'non', '')], undefined],
    ['"oui" after a letter is not yes', [item(1, 'xoui', ''), item(2, 'non', '')], undefined],
    ['empty list', [], undefined],
  ])('%s', (_name, items, pair) => {
    setListOptions(7, items);
    expect(yesNoPair(7)).toEqual(pair);
  });

  it('gives no pair for a list not cached', () => expect(yesNoPair(8)).toBeUndefined());

  it('prefers the edit attributes, then reads display texts', () => {
    const f: Fiche = { id: 1, idno: '', label: '', detailLoaded: true, attributes: { done: ['peut-être', { done: ' non ' }] }, editAttributes: { done: [{ locale: 'fr_FR', done: '230' }] } };
    expect(doneStatus(f)).toBe('non');
    setListOptions(125, [item(230, 'oui', 'Oui'), item(231, 'non', 'Non')]);
    expect(doneStatus(f)).toBe('oui');
    f.editAttributes = { done: [{ locale: 'fr_FR', done: 999 }] };
    expect(doneStatus(f)).toBe('non');
    f.attributes = { done: ['Oui'] };
    expect(doneStatus(f)).toBe('oui');
    f.attributes = { done: ['?'] };
    expect(doneStatus(f)).toBe('');
  });
});
