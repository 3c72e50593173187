import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../model/cache';
import { csvField } from '../../model/csv';
import { numberInWords } from '../../model/numberWords';
import { campaignCsv, campaignReport, csvColumns, csvFileName } from '../../model/report';
import { campaign, fiche } from '../views/seed';

// A checked record: its object, where it stood, and the given display attributes.
function checked(id: number, attributes: NonNullable<Fiche['attributes']>): Fiche {
  return fiche(id, {
    idno: `REC.${id}`,
    objectId: 100 + id,
    objectLabel: `Objet ${id}`,
    related: { occurrences: [], objects: [{ id: 100 + id, idno: `INV.${id}`, label: `Objet ${id}` }] },
    attributes: { mention_localisation: [{ mention_localisation_loc: `Salle ${id}`, mention_localisation_date: '' }], ...attributes },
  });
}

const small = campaign(1, {
  idno: 'CAMP.1',
  fiches: [
    checked(1, { done: [{ done: 'Oui' }], presence_bien: [{ presence_bien: 'Vu' }] }),
    checked(2, {
      done: [{ done: 'Non' }],
      presence_bien: [{ presence_bien: 'Non vu' }],
      recol_suite_a_id_c: [{ recol_suite_a_id: 'Oui', recol_suite_a_id_detail: 'Comparer au registre', recol_a_recol_suite_dat: '', recol_a_recol_suite_dat_sort_: null }],
      recol_suite_rech_c: [{ recol_suite_rech: 'Oui', recol_rech_precisions: null, recol_suite_rech_suivi_date: '3 Mai 2024', recol_suite_rech_suivi_date_sort_: '2024.05030000000000000000/2024.05032359590000000000' }],
    }),
    fiche(3, { idno: 'REC.3', label: 'Fiche sans détail', detailLoaded: false, attributes: undefined }),
    // "À faire" answered no and nothing else: no follow-up.
    checked(4, { done: [{ done: 'oui' }], presence_bien: [{ presence_bien: 'Bien manquant' }], recol_suite_objet_loc_c: [{ recol_suite_objet_loc: 'Non', recol_suite_objet_loc_p: '' }] }),
    // Answered no, but with a precision written: a follow-up.
    checked(5, { done: [{ done: 'oui' }], presence_bien: [{ presence_bien: 'Vu, déplacé' }], recol_objet_traiter_c: [{ recol_objet_traiter: 'Non', recol_objet_traiter_p: 'Dépoussiérer &amp; reconditionner' }] }),
  ],
});

describe('the campaign report', () => {
  const report = campaignReport(small);
  const listed = (rows: typeof report.notSeen) => rows.map((row) => [row.ficheIdno, row.inventoryNumber, row.designation, row.localisation, ...row.reasons]);

  it.each([
    ['not seen', report.notSeen, [
      ['REC.2', 'INV.2', 'Objet 2', 'Salle 2', 'Non vu'],
      ['REC.4', 'INV.4', 'Objet 4', 'Salle 4', 'Bien manquant'],
    ]],
    ['to follow up', report.followUps, [
      ['REC.2', 'INV.2', 'Objet 2', 'Salle 2', 'Suite — identification (À faire : Oui ; Détail : Comparer au registre)', 'Suite — recherches (À faire : Oui ; Date de suite : 3 Mai 2024)'],
      ['REC.5', 'INV.5', 'Objet 5', 'Salle 5', 'Suite — traiter (À faire : Non ; Précisions : Dépoussiérer & reconditionner)'],
    ]],
    ['not done', report.notDone, [
      ['REC.2', 'INV.2', 'Objet 2', 'Salle 2', 'Non'],
      ['REC.3', '', 'Fiche sans détail', '', 'Non renseigné'],
    ]],
  ])('lists the records %s', (_, rows, expected) => {
    expect(listed(rows)).toEqual(expected);
  });

  it('gives the figures in words, non vus as listed, and the records without detail', () => {
    expect(report.results.map((line) => [line.label, line.words, line.count])).toEqual([
      ['Objets à récoler', 'cinq', 5],
      ['Récolés', 'trois', 3],
      ['Vus', 'deux', 2],
      ['Non vus', 'deux', 2],
      ['Marqués', 'zéro', 0],
      ["Problèmes d'identification", 'zéro', 0],
      ['Inventoriés plusieurs fois', 'zéro', 0],
      ['Présence : Vu', 'un', 1],
      ['Présence : Non vu', 'un', 1],
      ['Présence : Bien manquant', 'un', 1],
      ['Présence : Vu, déplacé', 'un', 1],
    ]);
    expect(report.withoutDetail).toBe(1);
  });

  it('shows dates as the server wrote them, never read from their sortable form', () => {
    const dated = campaign(3, {
      fiches: [
        checked(1, {
          recolement_date: [{ recolement_date: '2020', recolement_date_sort_: '2020.01010000000000000000/2020.12312359590000000000' }],
          recol_suite_objet_photo_c: [{ recol_suite_objet_photo: 'Oui', recol_suite_photo_date: 'après 2020', recol_suite_photo_date_sort_: '2020.01010000000000000000/2000000000.12312359590000000000' }],
          recol_suite_rech_c: [{ recol_suite_rech: 'Oui', recol_suite_rech_suivi_date: 'vers 1950', recol_suite_rech_suivi_date_sort_: '1950.01010000001000000000/1950.12312359591000000000' }],
        }),
      ],
    });
    const reasons = campaignReport(dated).followUps.flatMap((row) => row.reasons);
    expect(reasons).toEqual(['Suite — photographier (À faire : Oui ; Date de suite : après 2020)', 'Suite — recherches (À faire : Oui ; Date de suite : vers 1950)']);
    const csv = campaignCsv(dated);
    expect(csv).toContain(';2020;"Suite — photographier (À faire : Oui ; Date de suite : après 2020) | Suite — recherches');
    expect(csv).not.toMatch(/2000000000|31\/12|01\/01/);
  });

  it('has empty lists for a campaign checked through', () => {
    const clean = campaignReport(campaign(2, { fiches: [checked(1, { done: [{ done: 'oui' }], presence_bien: [{ presence_bien: 'Vu' }] })] }));
    expect([clean.notSeen, clean.followUps, clean.notDone, clean.withoutDetail]).toEqual([[], [], [], 0]);
  });
});

describe('numbers in words', () => {
  it.each([
    [0, 'zéro'], [16, 'seize'], [21, 'vingt et un'], [71, 'soixante et onze'], [77, 'soixante-dix-sept'],
    [80, 'quatre-vingts'], [81, 'quatre-vingt-un'], [91, 'quatre-vingt-onze'], [100, 'cent'], [180, 'cent quatre-vingts'],
    [200, 'deux cents'], [201, 'deux cent un'], [1000, 'mille'], [1001, 'mille un'], [2080, 'deux mille quatre-vingts'],
    [80000, 'quatre-vingt mille'], [200000, 'deux cent mille'], [1000000, 'un million'], [200000000, 'deux cents millions'],
    [1234567, 'un million deux cent trente-quatre mille cinq cent soixante-sept'],
  ])('%i is "%s"', (n, words) => {
    expect(numberInWords(n)).toBe(words);
  });
});

describe('the CSV export', () => {
  it('writes every quoting case and neutralises formulas, byte for byte', () => {
    const tricky = campaign(7, {
      idno: 'CAMP;7',
      fiches: [
        checked(1, {
          done: [{ done: 'Oui' }],
          presence_bien: [{ presence_bien: 'Vu' }],
          constatEtat: [{ etat_global: 'Très bon', remarques_etatActuel: '' }],
          recolement_date: [{ recolement_date: '12 Avril 2019', recolement_date_sort_: '2019.04120000000000000000/2019.04122359590000000000' }],
        }),
        fiche(2, {
          idno: '=HYPERLINK("http://x")',
          objectLabel: 'Vase "Médicis"\nsur socle',
          attributes: {
            done: [{ done: 'non' }],
            presence_bien: [{ presence_bien: '@Non vu' }],
            mention_localisation: [{ mention_localisation_loc: '-1 réserve' }],
            constatEtat: [{ etat_global: '+Moyen' }],
            recol_suite_a_id_c: [{ recol_suite_a_id: 'Oui', recol_suite_a_id_detail: 'a;b' }],
            recol_suites_plaintes_c: [{ recol_suites_plaintes_plainte: 'Oui' }],
          },
        }),
        fiche(3, { idno: 'R3', label: 'Sans détail', detailLoaded: false, attributes: undefined }),
      ],
    });
    expect(campaignCsv(tricky)).toBe(
      '\uFEFFCampagne;N° de fiche;N° d\'inventaire;Désignation;Présence;Classe de présence;Localisation;État;Récolé;Date du récolement;Suites\r\n' +
        '"CAMP;7";REC.1;INV.1;Objet 1;Vu;vu;Salle 1;Très bon;oui;12 Avril 2019;\r\n' +
        '"CAMP;7";"\'=HYPERLINK(""http://x"")";;"Vase ""Médicis""\nsur socle";\'@Non vu;non vu;\'-1 réserve;\'+Moyen;non;;' +
        '"Suite — identification (À faire : Oui ; Détail : a;b) | Suite — plaintes (À faire : Oui)"\r\n' +
        '"CAMP;7";R3;;Sans détail;;;;;;;\r\n',
    );
  });

  it('grouped by location, leads each row with its group, locations in natural order and the unplaced last', () => {
    const placed = (id: number, place: string) =>
      fiche(id, { idno: `R${id}`, label: `Objet ${id}`, attributes: place === '' ? {} : { mention_localisation: [{ mention_localisation_loc: place }] } });
    const rooms = campaign(8, { idno: 'C8', fiches: [placed(1, 'Salle 10'), placed(2, ''), placed(3, 'Salle 9'), placed(4, 'Salle 10')] });
    const lines = campaignCsv(rooms, 'lieu').slice(1).split('\r\n');
    expect(lines[0]).toBe(['Regroupement', ...csvColumns].join(';'));
    expect(lines.slice(1, -1).map((line) => line.split(';').slice(0, 3).join(';'))).toEqual([
      'Salle 9;C8;R3',
      'Salle 10;C8;R1',
      'Salle 10;C8;R4',
      'Sans localisation;C8;R2',
    ]);
    // The campaign's order stays the default.
    expect(campaignCsv(rooms).split('\r\n').slice(1, -1).map((line) => line.split(';')[1])).toEqual(['R1', 'R2', 'R3', 'R4']);
  });

  it.each([
    ['plain', 'plain'],
    ['', ''],
    ['a\rb', '"a\rb"'],
    ['\tTAB', "'\tTAB"],
    ['=1;2', '"\'=1;2"'],
    ['x=1', 'x=1'],
  ])('field %j is written %j', (value, written) => {
    expect(csvField(value)).toBe(written);
  });

  it.each([
    ['CAMP.2016', 'CAMP.2016 - récolement.csv'],
    ['A/B\\C', 'A-B-C - récolement.csv'],
    ['', 'récolement.csv'],
  ])('suggests a file name for idno %j', (idno, name) => {
    expect(csvFileName(campaign(1, { idno }))).toBe(name);
  });
});
