import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { syncState } from '../../model/cache';
import { campaignCsv } from '../../model/report';
import { campaign, fiche } from './seed';
import { configure, mountAt, mountView, useViewHarness, type Mounted } from './harness';

let mounted: Mounted | undefined;
const view = useViewHarness();

const seen = (id: number) => fiche(id, { attributes: { done: [{ done: 'oui' }], presence_bien: [{ presence_bien: 'Vu' }] } });

describe('ReportView', () => {
  it('lists every row once, in order, the first with its heading and the others after it', async () => {
    const notSeen = (id: number) => fiche(id, { attributes: { done: [{ done: 'non' }], presence_bien: [{ presence_bien: 'Bien manquant' }] } });
    syncState.campaigns = [campaign(6, { fiches: [notSeen(1), seen(2), notSeen(3), notSeen(4)] })];
    mounted = await mountAt('/campaign/6/rapport');
    const section = mounted.wrapper.find('.report-non-vus');
    expect(section.find('h3').text()).toBe('Biens non vus (3)');
    expect(section.findAll('.report-keep tbody tr').map((tr) => tr.find('td').text())).toEqual(['R-1']);
    expect(section.findAll('tbody tr').map((tr) => tr.find('td').text())).toEqual(['R-1', 'R-3', 'R-4']);
  });

  it('is a document: draft mark, title, server, lists as tables or "Aucun", signatures', async () => {
    configure('https://ca.example.org/gestion2');
    syncState.syncedAt = '2026-03-04T10:05:00.000Z';
    syncState.campaigns = [
      campaign(5, {
        label: '<b>Réserve</b> nord',
        caracteristiques: 'Par travée',
        fiches: [seen(1), fiche(2, { idno: 'R-2', attributes: { done: [{ done: 'non' }], presence_bien: [{ presence_bien: 'Non vu' }] } })],
      }),
    ];
    mounted = await mountAt('/campaign/5/rapport');
    const { wrapper } = mounted;
    const document = wrapper.find('article.report-document');
    expect(document.find('.report-draft').text()).toBe('Projet');
    // Server text is text: the tags show as written, nothing is rendered.
    expect(document.find('h2').text()).toBe('Procès-verbal de récolement — <b>Réserve</b> nord');
    expect(document.find('h2 b').exists()).toBe(false);
    expect(document.find('.report-source').text()).toContain('Serveur : https://ca.example.org/gestion2');
    expect(document.find('.report-source').text()).toContain(`Dernière synchronisation : ${new Date(syncState.syncedAt).toLocaleString('fr-FR')}`);
    expect(document.find('.report-facts').text()).toContain('Par travée');
    expect(document.find('.report-incomplete').exists()).toBe(false);

    const sections = wrapper.findAll('.report-list');
    expect(sections.map((s) => s.find('h3').text())).toEqual(['Biens non vus (1)', 'Biens à suivre (0)', 'Fiches non récolées (1)']);
    expect(sections[0]!.findAll('tbody td').map((td) => td.text())).toEqual(['R-2', '', 'Fiche 2', '', 'Non vu']);
    expect(sections[1]!.find('.report-none').text()).toBe('Aucun');
    expect(sections[1]!.find('table').exists()).toBe(false);
    // Printing keeps each heading with the column names and the first row: one block it never cuts.
    for (const section of sections) expect(section.find('.report-keep h3').exists()).toBe(true);
    expect(sections[0]!.findAll('.report-keep tbody tr')).toHaveLength(1);
    expect(wrapper.find('.report-signatures').text()).toMatch(/^Fait à ……, le ……\s*Le responsable du récolement\s*Le chef d'établissement$/);
    expect(wrapper.find('.appbar h1').text()).toBe('<b>Réserve</b> nord');

    await wrapper.find('.report-toolbar button.btn').trigger('click');
    await flushPromises();
    expect(view.host.prints).toBe(1);
    expect(wrapper.find('.alert.err').exists()).toBe(false);
  });

  it('says how many records lack detail, and gives the "introuvable" card for an unknown campaign', async () => {
    syncState.campaigns = [campaign(5, { fiches: [seen(1), fiche(2, { detailLoaded: false, attributes: undefined })] })];
    mounted = await mountView('/campaign/5/rapport');
    expect(mounted.wrapper.find('.report-incomplete').text()).toContain('1/2 fiches sans détail en cache');
    mounted.wrapper.unmount();
    mounted = await mountView('/campaign/9/rapport');
    expect(mounted.wrapper.find('.card.center p.muted').text()).toBe("Campagne introuvable. Elle n'est peut-être pas encore synchronisée.");
  });

  it('opens from the campaign view', async () => {
    syncState.campaigns = [campaign(5, { fiches: [seen(1)] })];
    mounted = await mountView('/campaign/5');
    const button = mounted.wrapper.findAll('.campaign-documents button').find((b) => b.text() === 'Rapport')!;
    await button.trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.path).toBe('/campaign/5/rapport');
  });
});

describe('grouped by location', () => {
  const placed = (id: number, place: string) =>
    fiche(id, { attributes: { done: [{ done: 'non' }], ...(place === '' ? {} : { mention_localisation: [{ mention_localisation_loc: place }] }) } });

  it('"Par localisation" in the campaign view carries to the report, which cuts each list by location, and to the export', async () => {
    syncState.campaigns = [campaign(5, { idno: 'C5', fiches: [placed(1, 'Salle 10'), placed(2, ''), placed(3, 'Salle 2')] })];
    const offered: string[] = [];
    view.host.saveDialog = (name) => (offered.push(name), join(view.host.dataDir, name));
    mounted = await mountView('/campaign/5');
    await mounted.wrapper.find('.campaign-documents input[type="checkbox"]').setValue(true);
    await flushPromises();
    expect(mounted.router.currentRoute.value.query).toEqual({ par: 'lieu' });
    await mounted.wrapper.findAll('.campaign-documents button').find((b) => b.text() === 'Exporter (CSV)')!.trigger('click');
    await flushPromises();
    expect(readFileSync(join(view.host.dataDir, offered[0]!), 'utf8')).toBe(campaignCsv(syncState.campaigns[0]!, 'lieu'));

    await mounted.wrapper.findAll('.campaign-documents button').find((b) => b.text() === 'Rapport')!.trigger('click');
    await flushPromises();
    expect(mounted.router.currentRoute.value.fullPath).toBe('/campaign/5/rapport?par=lieu');
    const notDone = mounted.wrapper.find('.report-non-recolees');
    expect(notDone.findAll('.report-location').map((h) => h.text())).toEqual(['Salle 2 (1)', 'Salle 10 (1)', 'Sans localisation (1)']);
    expect(notDone.findAll('tbody tr td:first-child').map((td) => td.text())).toEqual(['R-3', 'R-1', 'R-2']);

    await mounted.wrapper.find('.report-toolbar input[type="checkbox"]').setValue(false);
    await flushPromises();
    expect(notDone.findAll('.report-location')).toHaveLength(0);
    expect(notDone.findAll('tbody tr td:first-child').map((td) => td.text())).toEqual(['R-1', 'R-2', 'R-3']);
  });
});

describe('the CSV export from the campaign view', () => {
  const exportButton = () => mounted!.wrapper.findAll('.campaign-documents button').find((b) => b.text() === 'Exporter (CSV)')!;

  it('writes the text where the dialog says, offers "<idno> - récolement.csv", and says where', async () => {
    syncState.campaigns = [campaign(5, { idno: 'CAMP.5', fiches: [seen(1)] })];
    const offered: string[] = [];
    view.host.saveDialog = (name) => (offered.push(name), join(view.host.dataDir, name));
    mounted = await mountView('/campaign/5');
    await exportButton().trigger('click');
    await flushPromises();
    expect(offered).toEqual(['CAMP.5 - récolement.csv']);
    const written = join(view.host.dataDir, 'CAMP.5 - récolement.csv');
    expect(readFileSync(written, 'utf8')).toBe(campaignCsv(syncState.campaigns[0]!));
    expect(mounted.wrapper.find('.alert.ok').text()).toBe(`Export enregistré : ${written}`);
  });

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    syncState.campaigns = [campaign(5, { fiches: [seen(1)] })];
    mounted = await mountView('/campaign/5');
    await exportButton().trigger('click');
    await flushPromises();
    expect(readdirSync(view.host.dataDir).filter((name) => name.endsWith('.csv'))).toEqual([]);
    expect(mounted.wrapper.find('.alert').exists()).toBe(false);
  });

  it("shows the host's message when the file cannot be written", async () => {
    syncState.campaigns = [campaign(5, { fiches: [seen(1)] })];
    const target = join(view.host.dataDir, 'missing-folder', 'x.csv');
    view.host.saveDialog = () => target;
    mounted = await mountView('/campaign/5');
    await exportButton().trigger('click');
    await flushPromises();
    expect(mounted.wrapper.find('.alert.err').text()).toMatch(/^Enregistrement impossible dans « .*x\.csv » : /);
    expect(existsSync(target)).toBe(false);
    expect(exportButton().attributes('disabled')).toBeUndefined();
  });
});
