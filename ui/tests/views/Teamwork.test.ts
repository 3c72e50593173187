// Two registrars on one record, against the sample server: a second sign-in
// changes the record between this form's read and its save. Nothing it wrote
// is overwritten without a word; untouched fields come in from the server.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';
import { putItemAttributes, signIn } from '../../client/webService';
import type { EditValueRecord } from '../../model/cache';
import { syncState } from '../../model/cache';
import { synchronize } from '../../model/sync';
import { hasUnsavedEdits } from '../../model/ficheEditor';
import type { SampleServer } from '../../../tools/sample-providence/server';
import { fieldRow as row } from '../support/fieldRow';
import { mountAt, useSyncedSampleServer, type Mounted } from './harness';

const peers = useSyncedSampleServer({ campaigns: 1, records: 4 });
let server: SampleServer;
let mounted: Mounted | undefined;

beforeEach(() => {
  ({ server } = peers);
});
afterEach(() => {
  mounted?.wrapper.unmount();
  mounted = undefined;
  document.body.innerHTML = '';
});

const colleague = { baseUrl: '', username: 'claire', password: 'collègue' };

/** The second registrar's client: its own sign-in, one write. */
async function colleagueWrites(id: number, attributes: Record<string, EditValueRecord[]>): Promise<void> {
  if (!server.data.accounts.some((account) => account.username === colleague.username)) {
    server.data.accounts.push({ username: colleague.username, password: colleague.password });
  }
  const settings = { ...colleague, baseUrl: server.baseUrl };
  await putItemAttributes(settings, await signIn(settings), id, attributes);
}

function serverSubs(id: number, code: string): Record<string, unknown>[] {
  return (server.data.occurrences.get(id)!.attributes[code] ?? []).map((value) => value.subs);
}

function text(wrapper: VueWrapper, label: string): string {
  return (row(wrapper, label).find('input[type="text"]').element as HTMLInputElement).value;
}

function button(wrapper: VueWrapper, label: string) {
  const found = wrapper.findAll('button').find((b) => b.text() === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

const puts = () => server.requests.filter((request) => request.kind === 'put').length;

/** Opens the first record, with known texts and no record of the campaign done, as read by this client. */
async function openRecord(): Promise<{ id: number; wrapper: VueWrapper }> {
  const id = syncState.campaigns[0]!.fiches[0]!.id;
  const attributes = server.data.occurrences.get(id)!.attributes;
  attributes.source_type = [{ valueId: 990001, locale: 'fr_FR', subs: { source_type: 'Inventaire 1950' } }];
  attributes.recol_numfiche_recol_prec = [{ valueId: 990002, locale: 'fr_FR', subs: { recol_numfiche_recol_prec: 'R2006-101' } }];
  for (const fiche of syncState.campaigns[0]!.fiches) delete server.data.occurrences.get(fiche.id)!.attributes.done;
  await synchronize();
  mounted = await mountAt(`/fiche/${id}`);
  await vi.waitFor(() => expect(mounted!.wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });
  return { id, wrapper: mounted.wrapper };
}

async function saveAndSettle(wrapper: VueWrapper): Promise<void> {
  await wrapper.find('.save-bar .btn').trigger('click');
  await vi.waitFor(() => expect(wrapper.find('.save-bar .btn').text()).toBe('Enregistrer les modifications'), { timeout: 10000 });
}

describe('a field changed by a colleague between the read and the save', () => {
  it('is not overwritten: "Conflit" with both values, the other field of the save goes through', async () => {
    const { id, wrapper } = await openRecord();
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await row(wrapper, 'N° de fiche du récolement précédent').find('input').setValue('R2006-102');
    await colleagueWrites(id, { source_type: [{ locale: 'fr_FR', source_type: 'Saisie de Claire' }] });

    await saveAndSettle(wrapper);

    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Saisie de Claire' }]);
    expect(serverSubs(id, 'recol_numfiche_recol_prec')).toEqual([{ recol_numfiche_recol_prec: 'R2006-102' }]);
    const conflict = wrapper.find('.save-conflicts');
    expect(conflict.find('strong').text()).toBe('Conflit');
    expect(conflict.find('.conflict-label').text()).toBe('Source');
    expect([conflict.find('.conflict-server').text(), conflict.find('.conflict-pending').text()]).toEqual(['Saisie de Claire', 'Registre 1902']);
    expect(wrapper.find('.conflict-count').text()).toBe('1 champ en conflit : choisissez la valeur à garder.');
    expect(row(wrapper, 'Source').find('.conflict-note').text()).toBe('Conflit');
    // The user's value stays in the form, still to be saved; the saved field is no longer an edit.
    expect(text(wrapper, 'Source')).toBe('Registre 1902');
    expect(wrapper.find('.ok-text').exists()).toBe(false);
    expect(hasUnsavedEdits()).toBe(true);

    await button(wrapper, 'Garder ma saisie').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Registre 1902' }]);
    expect(wrapper.find('.save-conflicts').exists()).toBe(false);
    expect(hasUnsavedEdits()).toBe(false);
  });

  it('"Garder la valeur du serveur" shows the colleague\'s value and writes nothing', async () => {
    const { id, wrapper } = await openRecord();
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await colleagueWrites(id, { source_type: [{ locale: 'fr_FR', source_type: 'Saisie de Claire' }] });
    await saveAndSettle(wrapper);
    const before = puts();

    await button(wrapper, 'Garder la valeur du serveur').trigger('click');
    expect(text(wrapper, 'Source')).toBe('Saisie de Claire');
    expect(wrapper.find('.save-conflicts').exists()).toBe(false);
    expect(wrapper.find('.save-bar').text()).not.toContain('Modifications non enregistrées');
    expect(hasUnsavedEdits()).toBe(false);
    expect(puts()).toBe(before);
  });

  it('a colleague\'s value equal to the one saved is not written again', async () => {
    const { id, wrapper } = await openRecord();
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await colleagueWrites(id, { source_type: [{ locale: 'fr_FR', source_type: 'Registre 1902' }] });
    const before = puts();
    await saveAndSettle(wrapper);
    expect(puts()).toBe(before);
    expect(wrapper.find('.ok-text').exists()).toBe(true);
    expect(wrapper.find('.save-conflicts').exists()).toBe(false);
  });

  it('a field this form did not touch comes in from the server, marked, not as an edit', async () => {
    const { id, wrapper } = await openRecord();
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await colleagueWrites(id, { recol_numfiche_recol_prec: [{ locale: 'fr_FR', recol_numfiche_recol_prec: 'R2006-999' }] });
    await saveAndSettle(wrapper);
    expect(text(wrapper, 'N° de fiche du récolement précédent')).toBe('R2006-999');
    expect(row(wrapper, 'N° de fiche du récolement précédent').find('.updated-note').text()).toBe('Mis à jour depuis le serveur');
    expect(wrapper.find('.ok-text').exists()).toBe(true);
    expect(hasUnsavedEdits()).toBe(false);
    // Typing in it again makes it the user's: the mark goes.
    await row(wrapper, 'N° de fiche du récolement précédent').find('input').setValue('R2006-1000');
    expect(row(wrapper, 'N° de fiche du récolement précédent').find('.updated-note').exists()).toBe(false);
  });
});

describe('the done mark set by a colleague since the read', () => {
  const itemOf = (value: 'oui' | 'non') => server.data.lists.get(125)!.items[value === 'oui' ? 0 : 1]!.itemId;

  it('asks before overwriting the other mark, and writes it on "Garder ma saisie"', async () => {
    const { id, wrapper } = await openRecord();
    await colleagueWrites(id, { done: [{ locale: 'fr_FR', done: itemOf('non') }] });
    const before = puts();
    await button(wrapper, 'Objet récolé').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.done-question').exists()).toBe(true), { timeout: 10000 });
    expect(puts()).toBe(before);
    expect(wrapper.find('.done-question .conflict-server').text()).toBe('Non récolé');
    expect(wrapper.find('.done-question .conflict-pending').text()).toBe('Objet récolé');
    // The control shows what the server holds meanwhile.
    expect(wrapper.find('.done-seg.active').text()).toBe('Non récolé');

    await button(wrapper.find('.done-question') as unknown as VueWrapper, 'Garder ma saisie').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.done-seg.active').text()).toBe('Objet récolé'), { timeout: 10000 });
    expect(serverSubs(id, 'done')).toEqual([{ done: itemOf('oui') }]);
    expect(wrapper.find('.done-question').exists()).toBe(false);
  });

  it('counts the mark the server already holds as done, writing nothing', async () => {
    const { id, wrapper } = await openRecord();
    await colleagueWrites(id, { done: [{ locale: 'fr_FR', done: itemOf('oui') }] });
    const before = puts();
    await button(wrapper, 'Objet récolé').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.done-note').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.done-note').text()).toBe('Déjà récolée sur le serveur : rien à écrire.');
    expect(wrapper.find('.done-seg.active').text()).toBe('Objet récolé');
    expect(puts()).toBe(before);
  });
});

describe('"Enregistrer et suivante"', () => {
  function press(key: string, options: KeyboardEventInit): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  }

  it('saves and opens the next record to do; Ctrl+Entrée from the field does the same; a conflict stays', async () => {
    const { id, wrapper } = await openRecord();
    const path = () => mounted!.router.currentRoute.value.path;
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await button(wrapper, 'Enregistrer et suivante').trigger('click');
    await vi.waitFor(() => expect(path()).not.toBe(`/fiche/${id}`), { timeout: 10000 });
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Registre 1902' }]);
    const second = Number(path().split('/').pop());
    await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });

    // A conflicting save stays on the record.
    await row(wrapper, 'Source').find('input').setValue('Seconde');
    await colleagueWrites(second, { source_type: [{ locale: 'fr_FR', source_type: 'Saisie de Claire' }] });
    const field = row(wrapper, 'Source').find('input').element as HTMLInputElement;
    field.focus();
    expect(press('Enter', { ctrlKey: true }).defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(wrapper.find('.save-conflicts').exists()).toBe(true), { timeout: 10000 });
    expect(path()).toBe(`/fiche/${second}`);

    // Once chosen, the same keys move on.
    await button(wrapper, 'Garder la valeur du serveur').trigger('click');
    press('Enter', { ctrlKey: true });
    await vi.waitFor(() => expect(path()).not.toBe(`/fiche/${second}`), { timeout: 10000 });
  });
});
