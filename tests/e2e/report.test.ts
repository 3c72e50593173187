// The campaign report printed to PDF and the campaign exported as CSV, by the real program
// (its dialogs bypassed by the test-only outputs), from a cache written before the start.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { applicationId, startProgram, waitForElement, waitForPage, type Program } from './support/program';
import { clickButton } from './support/page';

function record(id: number, presence: string, done: string, designation: string) {
  return {
    id,
    idno: `REC.${String(id).padStart(3, '0')}`,
    label: `Récolement ${id}`,
    detailLoaded: true,
    objectId: 1000 + id,
    objectLabel: designation,
    related: { occurrences: [], objects: [{ id: 1000 + id, idno: `INV.${id}`, label: designation }] },
    attributes: {
      done: [{ done }],
      presence_bien: [{ presence_bien: presence }],
      mention_localisation: [{ mention_localisation_loc: 'Réserve 2 (combles)' }],
    },
  };
}

// Enough records not seen for the list to run over several pages.
const fillers = Array.from({ length: 70 }, (_, k) => record(10 + k, 'Bien manquant', 'Non', `Tesson ${k + 1}`));
const campaign = {
  id: 7,
  idno: 'CAMP.2016',
  label: 'Salle des céramiques',
  decennal: '2016-2025',
  datesPrevisionnelles: '',
  datesEffectives: '',
  datePv: '',
  caracteristiques: 'Par travée',
  moyens: 'Deux agents',
  champsCouverts: '',
  attributes: {},
  fiches: [
    record(1, 'Vu', 'Oui', 'Plat à barbe'),
    record(2, 'Non vu', 'Non', 'Vase « Médicis »; col "ébréché"'),
    record(3, 'Vu', 'Oui', '=1+1'),
    ...fillers,
  ],
};

// Read back with an independent CSV reader (Python's), as a spreadsheet would.
function readCsv(file: string): string[][] {
  const script = 'import csv, json, sys\nwith open(sys.argv[1], encoding="utf-8-sig", newline="") as f:\n  print(json.dumps(list(csv.reader(f, delimiter=";"))))';
  return JSON.parse(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' })) as string[][];
}

describe('the campaign report and export', () => {
  let program: Program | undefined;
  let root = '';
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('prints the report to a PDF and exports a CSV a spreadsheet reads back', async () => {
    root = mkdtempSync(path.join(tmpdir(), 'quorvale-report-'));
    const dataHome = path.join(root, 'data');
    const dataDir = path.join(dataHome, applicationId);
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({ baseUrl: 'https://ca.example.org/gestion2', username: 'marie' }));
    writeFileSync(path.join(dataDir, 'data.json'), JSON.stringify({ campaigns: [campaign], syncedAt: '2026-03-04T10:05:00.000Z', listOptions: [] }));
    const pdf = path.join(root, 'pv.pdf');
    const csv = path.join(root, 'export.csv');
    program = await startProgram({ dataHome, env: { QUORVALE_PRINT_TO_FILE: pdf, QUORVALE_SAVE_TO_FILE: csv } });
    const { driver } = program;
    await waitForPage(driver);
    await driver.executeScript('location.hash = "#/campaign/7"');
    await waitForElement(driver, '.campaign-documents');

    await clickButton(driver, 'Exporter (CSV)');
    await waitForElement(driver, '.alert.ok');
    expect(await driver.findElement(By.css('.alert.ok')).getText()).toBe(`Export enregistré : ${csv}`);
    const bytes = readFileSync(csv);
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const rows = readCsv(csv);
    expect(rows).toHaveLength(1 + campaign.fiches.length);
    expect(rows[0]).toEqual(['Campagne', 'N° de fiche', "N° d'inventaire", 'Désignation', 'Présence', 'Classe de présence', 'Localisation', 'État', 'Récolé', 'Date du récolement', 'Suites']);
    expect(rows[2]).toEqual(['CAMP.2016', 'REC.002', 'INV.2', 'Vase « Médicis »; col "ébréché"', 'Non vu', 'non vu', 'Réserve 2 (combles)', '', 'non', '', '']);
    expect(rows[3]![3]).toBe("'=1+1");

    await clickButton(driver, 'Rapport');
    await waitForElement(driver, '.report-document');
    await clickButton(driver, 'Imprimer…');
    // The page gets its answer once the job has finished writing the file.
    await driver.wait(
      async () => existsSync(pdf) && statSync(pdf).size > 0 && (await driver.findElement(By.css('.report-toolbar .btn')).isEnabled()),
      60_000,
      'no PDF',
    );
    expect(await driver.findElements(By.css('.alert.err'))).toHaveLength(0);

    // Words as they read, whatever the line breaks of the layout.
    const pdfText = (...range: string[]) => execFileSync('pdftotext', [...range, pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    const text = pdfText();
    expect(text).toContain('Projet Procès-verbal de récolement — Salle des céramiques');
    expect(text).toContain('REC.002 INV.2 Vase « Médicis »; col "ébréché" Réserve 2 (combles) Non vu');
    expect(text).toContain("Fait à ……, le …… Le responsable du récolement Le chef d'établissement");
    expect(text).not.toContain('Imprimer…');  // no buttons on paper
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    expect(info).toMatch(/Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
    const pages = Number(/Pages:\s+(\d+)/.exec(info)![1]);
    expect(pages).toBeGreaterThan(2);
    // The list runs over the next pages, each starting with a whole row, never the end of one cut in two.
    for (const page of ['2', '3']) expect(pdfText('-f', page, '-l', page)).toMatch(/^ ?REC\.\d+ INV\.\d+ Tesson \d+ Réserve 2 /);
  });
});
