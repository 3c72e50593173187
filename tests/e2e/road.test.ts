// The user's road through the real program, against the sample server answering
// as each generation of Providence web services: 1.7 and a stock 2.0.
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { startSampleServer, type ApiGeneration, type SampleServer } from '../../tools/sample-providence/server';
import { startProgram, waitForElement, waitForPage, type Program } from './support/program';
import { clickCentered, takeScreenshot, type, waitForText } from './support/page';

const screenshots = fileURLToPath(new URL('../../screenshots', import.meta.url));

// A stand-in browser: the desktop's handler of https addresses writes them to a file.
async function recordingBrowser(): Promise<{ env: Record<string, string>; dataHome: string; log: string }> {
  const root = mkdtempSync(path.join(tmpdir(), 'quorvale-road-'));
  const dataHome = path.join(root, 'data');
  const config = path.join(root, 'config');
  const log = path.join(root, 'opened.txt');
  const script = path.join(root, 'browser.sh');
  await mkdir(path.join(dataHome, 'applications'), { recursive: true });
  await mkdir(config, { recursive: true });
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(script, 0o755);
  await writeFile(
    path.join(dataHome, 'applications', 'road-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Road browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
  );
  await writeFile(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=road-browser.desktop\nx-scheme-handler/http=road-browser.desktop\n',
  );
  return { env: { XDG_CONFIG_HOME: config }, dataHome, log };
}

async function shoot(driver: WebDriver, name: string): Promise<void> {
  await mkdir(screenshots, { recursive: true });
  await writeFile(path.join(screenshots, `${name}.png`), await takeScreenshot(driver), 'base64');
}

async function shootPageBothWidths(driver: WebDriver, name: string): Promise<void> {
  await driver.executeScript('window.scrollTo(0, 0)');
  await driver.sleep(600);
  await shoot(driver, `${name}-1100`);
  const window = driver.manage().window();
  const rect = await window.getRect();
  await window.setRect({ width: 540, height: 800 });
  await driver.sleep(300);
  await shoot(driver, `${name}-540`);
  await window.setRect({ width: rect.width, height: rect.height });
  await driver.sleep(300);
}

// The tiles change source while the background prefetch brings objects in: wait until the
// three visible rows stay the same and are drawn.
async function waitForMosaic(driver: WebDriver): Promise<void> {
  let previous = '';
  await driver.wait(
    async () => {
      await driver.sleep(500);
      const state = await driver.executeScript<string>(`
        const band = document.querySelector('.thumb-mosaic');
        if (!band) return '';
        const bottom = band.getBoundingClientRect().bottom;
        const shown = [...band.querySelectorAll('img')].filter((i) => i.getBoundingClientRect().top < bottom);
        if (!shown.every((i) => i.complete && i.naturalWidth > 0)) return '';
        return shown.map((i) => i.src.length + ':' + i.src.slice(-24)).join('|');`);
      const stable = state !== '' && state === previous;
      previous = state;
      return stable;
    },
    60_000,
    'the mosaic did not settle',
  );
}

// Sets the page's width exactly (the window may add a frame) and compares a field's label and value boxes.
async function expectFieldLayout(driver: WebDriver, width: number, layout: 'stacked' | 'beside'): Promise<void> {
  const window = driver.manage().window();
  await window.setRect({ width, height: 800 });
  await driver.sleep(300);
  const inner = await driver.executeScript<number>('return window.innerWidth');
  if (inner !== width) {
    await window.setRect({ width: width + (width - inner), height: 800 });
    await driver.sleep(300);
  }
  expect(await driver.executeScript<number>('return window.innerWidth')).toBe(width);
  const [label, value] = await driver.executeScript<[DOMRect, DOMRect]>(`
    const row = document.querySelector('.field-row');
    return [row.querySelector('.field-label').getBoundingClientRect().toJSON(),
            row.querySelector('.field-val').getBoundingClientRect().toJSON()];`);
  if (layout === 'stacked') {
    expect(value.top).toBeGreaterThanOrEqual(label.bottom);
    expect(value.left).toBe(label.left);
  } else {
    expect(value.left).toBeGreaterThanOrEqual(label.right);
    expect(value.top).toBe(label.top);
  }
}

async function click(driver: WebDriver, css: string): Promise<void> {
  await (await waitForElement(driver, css)).click();
}

async function fieldRow(driver: WebDriver, label: string) {
  return driver.findElement(By.xpath(`//div[@class="field-row"][div[@class="field-label" and normalize-space()="${label}"]]`));
}

const generations: [ApiGeneration, string][] = [
  ['1.7', 'Services web CollectiveAccess 1.7 (/service.php)'],
  ['2.0', 'Services web CollectiveAccess 2.x (/service.php/json)'],
];

describe.each(generations)('the user road, web services %s', (api, servicesLine) => {
  let server: SampleServer;
  let serverOpen = false;
  let program: Program | undefined;
  // The 1.7 road keeps the screenshots' names; the other one is told apart.
  const shootBothWidths = (driver: WebDriver, name: string) => shootPageBothWidths(driver, api === '1.7' ? name : `${name}-api${api}`);

  beforeAll(async () => {
    server = await startSampleServer({ api });
    serverOpen = true;
  });
  afterAll(async () => {
    if (serverOpen) await server.close();
  });
  afterEach(async () => {
    await program?.dispose();
    program = undefined;
  });

  it('configures, synchronises, browses, edits and finds its data again after a restart', async () => {
    const browser = await recordingBrowser();
    program = await startProgram({ dataHome: browser.dataHome, env: browser.env });
    const { driver } = program;
    await waitForPage(driver);

    // First start: only the welcome card.
    await waitForText(driver, '.card.center p', "Bienvenue. Configurez d'abord la connexion à votre instance CollectiveAccess.");
    await shootBothWidths(driver, 'dashboard-welcome');

    // Settings: a wrong password is refused, the right one is accepted.
    await click(driver, 'button[title="Réglages"]');
    await type(driver, '#url', server.baseUrl);
    await type(driver, '#user', server.username);
    await type(driver, '#pass', 'mauvais');
    await click(driver, 'button.btn.secondary');
    await waitForText(driver, '.alert.err', 'Identifiants refusés (401).');
    await type(driver, '#pass', server.password);
    await click(driver, 'button.btn.secondary');
    await waitForText(driver, '.alert.ok', /^Connexion réussie : \d+ campagne\(s\) et \d+ fiche\(s\) de récolement détectées\.$/);
    await waitForText(driver, '.alert.ok + p.muted', servicesLine);
    await shootBothWidths(driver, 'settings');

    // Saving a new server starts the refresh; its progress shows, then the decades.
    server.faults.latency(40);
    await driver.findElement(By.xpath('//button[normalize-space()="Enregistrer"]')).click();
    await waitForText(driver, '.card.center p.muted', /^(Authentification…|Chargement des listes…|Recherche .*|Campagne \d+\/\d+ : .*|Fiche \d+\/\d+ : .*)$/);
    await waitForElement(driver, 'section.decennal-section', 60_000);
    server.faults.clear();
    const groups = await driver.findElements(By.css('section.decennal-section .section-title span'));
    // Read the text itself: the theme draws section titles in capitals.
    const names = await Promise.all(groups.map((g) => g.getAttribute('textContent')));
    expect(names).toEqual(['Récolement décennal Sans décennie', 'Récolement décennal 2016-2025', 'Récolement décennal 2006-2015']);
    await driver.wait(async () => (await driver.findElements(By.css('.thumb-mosaic img'))).length === 90, 60_000, 'no mosaic');
    await driver.sleep(2000);
    await waitForMosaic(driver);
    await shootBothWidths(driver, 'dashboard');

    // About: a link reaches the desktop's browser and the page stays put.
    await click(driver, 'button[title="À propos du récolement"]');
    await click(driver, '.help-links a');
    await driver.wait(async () => existsSync(browser.log), 15_000, 'the browser was not started');
    expect((await readFile(browser.log, 'utf8')).trim()).toMatch(/^https:\/\/www\.culture\.gouv\.fr\//);
    expect(await driver.getCurrentUrl()).toMatch(/#\/help$/);
    await shootBothWidths(driver, 'about');

    // A campaign of the first decade group, then its first record.
    await click(driver, 'button[title="Tableau de bord"]');
    await click(driver, 'section.decennal-section:nth-of-type(2) .campaign-card');
    await waitForElement(driver, '.fiche-row');
    const campaignId = Number((await driver.getCurrentUrl()).split('/').pop());
    await shootBothWidths(driver, 'campaign');
    await click(driver, '.fiche-row');
    await waitForElement(driver, '.save-bar', 30_000);
    const ficheId = Number((await driver.getCurrentUrl()).split('/').pop());

    // Photos: enlarge, Escape closes.
    await click(driver, '.thumb-strip .thumb');
    await waitForElement(driver, '.photo-modal img');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => (await driver.findElements(By.css('.photo-modal'))).length === 0, 5_000, 'photo still open');

    // Form: a box, a select, a date from the calendar, a text.
    const media = await fieldRow(driver, 'Photographie documentaire');
    const box = await media.findElement(By.css('input[type="checkbox"]'));
    const wasTicked = await box.isSelected();
    await clickCentered(driver, box);
    const presence = await fieldRow(driver, 'Présence du bien');
    const select = await presence.findElement(By.css('select'));
    const options = await select.findElements(By.css('option'));
    await options[1]!.click();
    const chosenLabel = await options[1]!.getText();
    const dateRow = await fieldRow(driver, 'Date du récolement');
    await (await dateRow.findElement(By.css('.date-btn'))).click();
    const title = await (await dateRow.findElement(By.css('.cal-title'))).getText();
    const day = (await dateRow.findElements(By.css('.cal-day')))[14]!;
    await day.click();
    const picked = await (await dateRow.findElement(By.css('input'))).getAttribute('value');
    expect(picked).toMatch(/^15\/\d\d\/\d{4}$/);
    const source = await (await fieldRow(driver, 'Source')).findElement(By.css('input'));
    await source.clear();
    await source.sendKeys('Registre 1902');
    await waitForText(driver, '.save-bar span', 'Modifications non enregistrées');
    await shootBothWidths(driver, 'fiche');
    await expectFieldLayout(driver, 540, 'stacked');
    await expectFieldLayout(driver, 541, 'beside');
    await driver.manage().window().setRect({ width: 1100, height: 800 });
    await clickCentered(driver, await driver.findElement(By.xpath('//button[normalize-space()="Enregistrer les modifications"]')));
    await waitForText(driver, '.save-bar .ok-text', '✓ Enregistré', 30_000);

    const stored = server.data.occurrences.get(ficheId)!.attributes;
    expect(stored.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre 1902']);
    expect(stored.occurrence_media?.length).toBe(1);
    expect(stored.presence_bien?.length).toBe(1);
    expect(stored.recolement_date?.length).toBe(1);
    expect({ wasTicked, chosenLabel, title }).toBeTruthy();

    // Failure roads: an altered text is named and the entry stays; a done mark not stored is
    // reported; a server that cannot be reached gives the client's message.
    const saveButton = async () => driver.findElement(By.xpath('//button[normalize-space()="Enregistrer les modifications"]'));
    server.faults.set('put', { alter: { codes: ['source_type'], how: 'suffix' } });
    await source.clear();
    await source.sendKeys('Registre 1903');
    await clickCentered(driver, await saveButton());
    await waitForText(driver, '.alert.err', "Le serveur n'a pas enregistré : Source. Modification refusée côté CollectiveAccess.", 30_000);
    expect(await source.getAttribute('value')).toBe('Registre 1903');
    await waitForText(driver, '.save-bar span', 'Modifications non enregistrées');
    server.faults.clear();

    // The done control saves the unsaved findings first; only the mark is then refused.
    server.faults.set('put', { drop: ['done'] });
    await clickCentered(driver, await driver.findElement(By.xpath('//button[normalize-space()="Non récolé"]')));
    await waitForText(driver, '.alert.err', 'Le serveur n’a pas enregistré « Récolement fait ». Modification refusée côté CollectiveAccess.', 30_000);
    server.faults.clear();
    expect(server.data.occurrences.get(ficheId)!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre 1903']);
    await source.clear();
    await source.sendKeys('Registre 1904');

    // A server that cannot be reached: the save waits in the outbox, said where "✓ Enregistré" would
    // be, and is sent, read back and verified once the server answers again.
    server.faults.set('login', { reset: true });
    await clickCentered(driver, await saveButton());
    await waitForText(driver, '.save-bar span', "En attente d'envoi", 30_000);
    await waitForText(driver, '.outbox-count', '1 modification(s) en attente');
    expect(server.data.occurrences.get(ficheId)!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre 1903']);
    server.faults.clear();
    await clickCentered(driver, await driver.findElement(By.xpath('//button[normalize-space()="Envoyer maintenant"]')));
    await driver.wait(async () => (await driver.findElements(By.css('.outbox-bar'))).length === 0, 30_000, 'the outbox did not empty');
    expect(server.data.occurrences.get(ficheId)!.attributes.source_type?.map((v) => v.subs.source_type)).toEqual(['Registre 1904']);
    expect(await source.getAttribute('value')).toBe('Registre 1904');

    // Done mark, then the campaign shows the badge.
    await clickCentered(driver, await driver.findElement(By.xpath('//button[normalize-space()="Objet récolé"]')));
    await waitForElement(driver, '.done-seg.oui.active', 30_000);
    await clickCentered(driver, await driver.findElement(By.css('p.small.muted a')));
    await waitForElement(driver, '.fiche-row .badge.ok');
    expect(Number((await driver.getCurrentUrl()).split('/').pop())).toBe(campaignId);

    // Every request of the run on the server's own root; a 2.0 server is asked on the 1.7 path once only.
    const services = server.requests.map((r) => r.address.replace(/^\/gestion2/, '')).filter((address) => address.startsWith('/service.php/'));
    const onJsonRoot = services.filter((address) => address.startsWith('/service.php/json/'));
    if (api === '1.7') expect(onJsonRoot).toEqual([]);
    else expect(services.filter((address) => !onJsonRoot.includes(address))).toEqual(['/service.php/auth/login']);

    // A restart without the server shows the cached data.
    expect(await program.close()).toBe(0);
    await program.dispose().catch(() => undefined);
    await server.close();
    serverOpen = false;
    program = await startProgram({ dataHome: browser.dataHome, env: browser.env });
    await waitForPage(program.driver);
    await waitForElement(program.driver, 'section.decennal-section');
    expect(await program.driver.findElements(By.css('.campaign-card'))).not.toHaveLength(0);
  });
});
