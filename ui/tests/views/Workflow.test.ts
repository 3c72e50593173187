// The registrar's way through a room: finding a record, the campaign's filters, the next record to do, the keys.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, type DOMWrapper } from '@vue/test-utils';
import { syncState, type Fiche } from '../../model/cache';
import { campaign, doneFiche, fiche } from './seed';
import { mountAt, useViewHarness, type Mounted } from './harness';

let mounted: Mounted | undefined;
useViewHarness();

const seen = (id: number, text: string, done: 'oui' | 'non' = 'non'): Fiche =>
  fiche(id, { attributes: { done: [{ done }], presence_bien: [{ presence_bien: text }] } });

beforeEach(() => {
  syncState.campaigns = [
    campaign(5, {
      label: 'Salle 3',
      fiches: [
        doneFiche(1, 'oui'),
        seen(2, 'Non vu'),
        fiche(3, { label: 'Vase à anses', idno: 'REC-3', object: { id: 70, idno: '1902.3.1', label: 'Vase', attributes: {}, media: [] } }),
        seen(4, 'Vu', 'oui'),
        doneFiche(6, 'non'),
      ],
    }),
    campaign(7, { label: 'Réserve nord', fiches: [fiche(8, { label: 'Vase gallo-romain', idno: 'REC-8' })] }),
  ];
});


async function settle(): Promise<void> {
  await flushPromises();
  await flushPromises();
}

function searchField(): DOMWrapper<HTMLInputElement> {
  return mounted!.wrapper.find<HTMLInputElement>('header.appbar input[type="search"]');
}

async function search(text: string): Promise<void> {
  await searchField().setValue(text);
  await searchField().trigger('keydown', { key: 'Enter' });
  await settle();
}

function path(): string {
  return mounted!.router.currentRoute.value.fullPath;
}

function press(key: string, options: KeyboardEventInit = {}, target: EventTarget = document.activeElement ?? document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options });
  target.dispatchEvent(event);
  return event;
}

describe('finding a record from the header bar', () => {
  it('names the field for assistive technology', async () => {
    mounted = await mountAt('/help');
    expect(searchField().attributes()).toMatchObject({ 'aria-label': 'Rechercher une fiche', placeholder: "N° d'inventaire, titre…" });
  });

  it.each([
    ['the record number', 'REC-3', '/fiche/3'],
    ['the object number with spaces', ' 1902 . 3 . 1 ', '/fiche/3'],
    ['a label without its accents', 'VASE A ANSES', '/fiche/3'],
  ])('opens the one record found by %s', async (_case, text, expected) => {
    mounted = await mountAt('/help');
    await search(text);
    expect(path()).toBe(expected);
    expect(searchField().element.value).toBe('');
  });

  it('lists several records as campaign rows, each with its campaign, and goes back with Escape', async () => {
    mounted = await mountAt('/campaign/5');
    await search('vase');
    expect(mounted.router.currentRoute.value.path).toBe('/recherche');
    expect(mounted.router.currentRoute.value.query).toEqual({ q: 'vase' });
    expect(mounted.wrapper.find('h1').text()).toBe('Recherche');
    const rows = mounted.wrapper.findAll('main a.fiche-row');
    expect(rows.map((row) => [row.find('.name').text(), row.find('.idno').text(), row.find('.campaign-line').text()])).toEqual([
      ['Vase à anses', 'REC-3', 'Salle 3'],
      ['Vase gallo-romain', 'REC-8', 'Réserve nord'],
    ]);
    expect(rows.map((row) => row.attributes('href'))).toEqual(['/fiche/3', '/fiche/8']);
    const length = vi.spyOn(window.history, 'length', 'get').mockReturnValue(3);
    press('Escape', {}, document.body);
    await settle();
    expect(path()).toBe('/campaign/5');
    // With nothing to go back to, Escape leaves the results for the dashboard.
    length.mockReturnValue(1);
    await search('vase');
    press('Escape', {}, searchField().element);
    await settle();
    expect(path()).toBe('/');
    length.mockRestore();
  });

  it('says in the view that nothing matches, with the text as typed and never as markup', async () => {
    mounted = await mountAt('/help');
    const text = '<img src=x onerror=alert(1)> « "pendule" » 🕰';
    await search(text);
    const message = mounted.wrapper.find('.search-none');
    expect(message.text()).toBe(`Aucune fiche ne correspond à « ${text} ».`);
    expect(mounted.wrapper.find('main img').exists()).toBe(false);
    expect(mounted.wrapper.findAll('main .fiche-row')).toHaveLength(0);
  });

  it('does nothing for a text of spaces only', async () => {
    mounted = await mountAt('/help');
    await search('   ');
    expect(path()).toBe('/help');
    expect(searchField().element.value).toBe('   ');
  });

  it('sends a key typed with no text field focused to the search field, and "/" focuses it; text fields keep theirs', async () => {
    mounted = await mountAt('/campaign/5');
    (document.activeElement as HTMLElement | null)?.blur();
    const typed = press('R', {}, document.body);
    expect(typed.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(searchField().element);
    expect(searchField().element.value).toBe('R');
    await searchField().setValue('REC-8');
    await searchField().trigger('keydown', { key: 'Enter' });
    await settle();
    expect(path()).toBe('/fiche/8');

    // A key on a button goes to the search field too, which starts afresh; "/" only focuses it.
    await mounted.router.push('/campaign/5');
    await settle();
    mounted.wrapper.find<HTMLButtonElement>('.filter-btn').element.focus();
    press('7');
    expect([document.activeElement, searchField().element.value]).toEqual([searchField().element, '7']);
    mounted.wrapper.find<HTMLButtonElement>('.filter-btn').element.focus();
    const slash = press('/');
    expect([slash.defaultPrevented, document.activeElement, searchField().element.value]).toEqual([true, searchField().element, '7']);

    // In the filter's text field the key stays there.
    const filterText = mounted.wrapper.find<HTMLInputElement>('input[aria-label="Filtrer…"]');
    filterText.element.focus();
    const kept = press('a');
    expect([kept.defaultPrevented, document.activeElement]).toEqual([false, filterText.element]);
  });
});

describe('filtering a campaign', () => {
  function filterButtons() {
    return mounted!.wrapper.findAll('[role="group"][aria-label="Filtrer les fiches"] button');
  }
  function rowIds(): string[] {
    return mounted!.wrapper.findAll('a.fiche-row').map((row) => row.attributes('href')!.replace(/^\/fiche\/(\d+).*/, '$1'));
  }

  it('shows each filter with its count, exactly one pressed, and keeps the filter in the address', async () => {
    mounted = await mountAt('/campaign/5');
    expect(filterButtons().map((b) => [b.text(), b.attributes('aria-pressed')])).toEqual([
      ['Toutes (5)', 'true'],
      ['À faire (3)', 'false'],
      ['Récolées (2)', 'false'],
      ['Non vues (1)', 'false'],
    ]);
    expect(rowIds()).toEqual(['1', '2', '3', '4', '6']);

    await filterButtons()[1]!.trigger('click');
    await settle();
    expect(mounted.router.currentRoute.value.query).toEqual({ filtre: 'a-faire' });
    expect(filterButtons().map((b) => b.attributes('aria-pressed'))).toEqual(['false', 'true', 'false', 'false']);
    expect(rowIds()).toEqual(['2', '3', '6']);

    await mounted.wrapper.find('input[aria-label="Filtrer…"]').setValue('vase');
    await settle();
    expect(mounted.router.currentRoute.value.query).toEqual({ filtre: 'a-faire', q: 'vase' });
    expect(rowIds()).toEqual(['3']);

    // Out to the record and back: the filter is there again.
    await mounted.wrapper.find('a.fiche-row').trigger('click');
    await settle();
    expect(path()).toBe('/fiche/3?filtre=a-faire&q=vase');
    mounted.router.back();
    await settle();
    expect(path()).toBe('/campaign/5?filtre=a-faire&q=vase');
    expect(mounted.wrapper.find<HTMLInputElement>('input[aria-label="Filtrer…"]').element.value).toBe('vase');
    expect(rowIds()).toEqual(['3']);
  });

  it.each(['/campaign/5?filtre=tout', '/campaign/5?filtre=%3Cb%3E', '/campaign/5?filtre=a-faire&filtre=recolees'])(
    'falls back to "Toutes" for %s',
    async (address) => {
      mounted = await mountAt(address);
      expect(filterButtons().map((b) => b.attributes('aria-pressed'))).toEqual(['true', 'false', 'false', 'false']);
      expect(rowIds()).toHaveLength(5);
    },
  );

  it('makes the record view\'s arrows walk the filtered list, the filter carried along', async () => {
    mounted = await mountAt('/campaign/5?filtre=a-faire');
    await mounted.router.push('/fiche/2?filtre=a-faire');
    await settle();
    const previous = () => mounted!.wrapper.find('button[aria-label="Fiche précédente"]');
    const next = () => mounted!.wrapper.find('button[aria-label="Fiche suivante"]');
    expect(previous().attributes('disabled')).toBeDefined();
    await next().trigger('click');
    await settle();
    expect(path()).toBe('/fiche/3?filtre=a-faire');
    await next().trigger('click');
    await settle();
    expect(path()).toBe('/fiche/6?filtre=a-faire');
    expect(next().attributes('disabled')).toBeDefined();
    // The campaign link leads back to the same filtered list.
    await mounted.wrapper.find('p.small.muted a').trigger('click');
    await settle();
    expect(path()).toBe('/campaign/5?filtre=a-faire');
  });
});

describe('room by room', () => {
  const placed = (id: number, place: string, done: 'oui' | 'non' = 'non'): Fiche =>
    fiche(id, { attributes: { done: [{ done }], mention_localisation: [{ mention_localisation_loc: place }] } });

  beforeEach(() => {
    syncState.campaigns = [
      campaign(5, {
        fiches: [placed(1, 'Salle 10'), fiche(2), placed(3, 'Salle 2', 'oui'), placed(4, 'Salle 10'), placed(5, 'Salle 2'), placed(6, 'Salle 2')],
      }),
    ];
  });

  function headings(): string[] {
    return mounted!.wrapper.findAll('.location-heading').map((heading) => heading.text());
  }
  function rowIds(): string[] {
    return mounted!.wrapper.findAll('a.fiche-row').map((row) => row.attributes('href')!.replace(/^\/fiche\/(\d+).*/, '$1'));
  }
  function placeSelect(): DOMWrapper<HTMLSelectElement> {
    return mounted!.wrapper.find<HTMLSelectElement>('select[aria-label="Localisation"]');
  }

  it('groups the rows by location in natural order, and the location filter lives in the address', async () => {
    mounted = await mountAt('/campaign/5');
    expect(headings()).toEqual(['Salle 2 — 1 / 3 récolées', 'Salle 10 — 0 / 2 récolées', 'Sans localisation — 0 / 1 récolées']);
    expect(rowIds()).toEqual(['3', '5', '6', '1', '4', '2']);
    expect(placeSelect().findAll('option').map((option) => option.text())).toEqual([
      'Toutes les localisations',
      'Salle 2 (3)',
      'Salle 10 (2)',
      'Sans localisation (1)',
    ]);

    await placeSelect().setValue('Salle 10');
    await settle();
    expect(mounted.router.currentRoute.value.query).toEqual({ lieu: 'Salle 10' });
    expect([headings(), rowIds()]).toEqual([['Salle 10 — 0 / 2 récolées'], ['1', '4']]);
    await mounted.wrapper.find('button[aria-pressed="false"]').trigger('click');
    await settle();
    // Another filter keeps the location.
    expect(mounted.router.currentRoute.value.query).toMatchObject({ lieu: 'Salle 10' });
  });

  it('walks the record view in grouped order, within the location chosen', async () => {
    mounted = await mountAt('/fiche/6');
    const next = () => mounted!.wrapper.find('button[aria-label="Fiche suivante"]');
    expect(mounted.wrapper.find('.pos').text()).toBe('Fiche 3 / 6');
    await next().trigger('click');
    await settle();
    expect(path()).toBe('/fiche/1');

    await mounted.router.push('/fiche/5?lieu=Salle%202');
    await settle();
    expect(next().attributes('disabled')).toBeUndefined();
    await mounted.wrapper.findAll('.nav-fiches button').find((b) => b.text() === 'Suivante à faire')!.trigger('click');
    await settle();
    expect(path()).toBe('/fiche/6?lieu=Salle+2');
    // Record 6 is the room's last one to do besides 5: back to it, never into Salle 10.
    await mounted.wrapper.findAll('.nav-fiches button').find((b) => b.text() === 'Suivante à faire')!.trigger('click');
    await settle();
    expect(path()).toBe('/fiche/5?lieu=Salle+2');
    expect(next().attributes('disabled')).toBeUndefined();
  });
});

describe('next record to do', () => {
  function nextToDoButton() {
    return mounted!.wrapper.findAll('.nav-fiches button').find((b) => b.text() === 'Suivante à faire')!;
  }

  it('opens the next record not done after the current one, wrapping once', async () => {
    mounted = await mountAt('/fiche/4');
    expect(nextToDoButton().attributes('disabled')).toBeUndefined();
    await nextToDoButton().trigger('click');
    await settle();
    expect(path()).toBe('/fiche/6');
    await nextToDoButton().trigger('click');
    await settle();
    expect(path()).toBe('/fiche/2');
  });

  it('is disabled with its reason when nothing is left to do', async () => {
    syncState.campaigns = [campaign(9, { fiches: [doneFiche(1, 'oui'), doneFiche(2, 'oui'), doneFiche(3, 'non')] })];
    mounted = await mountAt('/fiche/3');
    expect(nextToDoButton().attributes()).toMatchObject({ disabled: '', title: 'Aucune autre fiche à faire dans la campagne' });
    // The last record marked: every record of the campaign is done.
    syncState.campaigns[0]!.fiches[2]!.attributes = { done: [{ done: 'oui' }] };
    await settle();
    expect(nextToDoButton().attributes()).toMatchObject({ disabled: '', title: 'Toutes les fiches de la campagne sont récolées' });
  });
});

describe('keyboard shortcuts in the record view', () => {
  it('walks with Alt+arrows, from a text field too, and takes Ctrl+S from the engine everywhere', async () => {
    mounted = await mountAt('/fiche/3');
    (document.activeElement as HTMLElement | null)?.blur();
    const forward = press('ArrowRight', { altKey: true }, document.body);
    await settle();
    expect([forward.defaultPrevented, path()]).toEqual([true, '/fiche/4']);
    press('ArrowLeft', { altKey: true }, document.body);
    await settle();
    expect(path()).toBe('/fiche/3');

    searchField().element.focus();
    const inField = press('ArrowRight', { altKey: true });
    await settle();
    expect([inField.defaultPrevented, path()]).toEqual([true, '/fiche/4']);
    searchField().element.focus();
    expect(press('a').defaultPrevented).toBe(false);
    const save = press('s', { ctrlKey: true });
    expect(save.defaultPrevented).toBe(true);
  });
});
