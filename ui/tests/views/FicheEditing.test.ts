// The check-record editor in the view: refreshes ending mid-way, drafts kept
// across records, the done mark after a save, failures shown where the user is.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, type VueWrapper } from '@vue/test-utils';
import { findFiche, syncState } from '../../model/cache';
import { confirmLeaving, hasUnsavedEdits } from '../../model/ficheEditor';
import { synchronize } from '../../model/sync';
import type { SampleServer } from '../../../tools/sample-providence/server';
import { campaign, fiche } from './seed';
import { mountAt, mountView, useSyncedSampleServer, useViewHarness, type Mounted } from './harness';
import { fieldRow as row } from '../support/fieldRow';

let mounted: Mounted | undefined;

function inputValue(wrapper: VueWrapper, label: string, index = 0): string {
  return (row(wrapper, label).findAll('input[type="text"]')[index]!.element as HTMLInputElement).value;
}

function button(wrapper: VueWrapper, text: string) {
  const found = wrapper.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function waitForForm(wrapper: VueWrapper): Promise<void> {
  await vi.waitFor(() => expect(wrapper.find('.save-bar').exists()).toBe(true), { timeout: 10000 });
}

describe('drafts from the cache alone', () => {
  useViewHarness();
  beforeEach(() => {
    const ready = () => ({ detailLoaded: true, editAttributes: { source_type: [{ locale: 'fr_FR', source_type: 'Inventaire 1950' }] } });
    syncState.campaigns = [campaign(1, { fiches: [fiche(10, ready()), fiche(11, ready())] })];
  });

  it('keeps the edits of a record left, shows them on return, and "Annuler les modifications" goes back to the server', async () => {
    mounted = await mountAt('/fiche/10');
    const { wrapper, router } = mounted;
    await waitForForm(wrapper);
    expect(hasUnsavedEdits()).toBe(false);
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');

    await router.push('/fiche/11');
    await waitForForm(wrapper);
    expect(inputValue(wrapper, 'Source')).toBe('Inventaire 1950');
    expect(wrapper.find('.save-bar').text()).not.toContain('Modifications non enregistrées');

    // The campaign tells which record holds a draft.
    await router.push('/campaign/1');
    await flushPromises();
    const badges = wrapper.findAll('.fiche-row').map((r) => r.find('.badge.draft').exists() ? r.find('.badge.draft').text() : '');
    expect(badges).toEqual(['brouillon', '']);
    // Closing the window asks.
    const leaving = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
    expect(confirmLeaving(leaving)).toBe('Des modifications ne sont pas enregistrées. Quitter quand même ?');
    expect(leaving.defaultPrevented).toBe(true);

    await router.push('/fiche/10');
    await waitForForm(wrapper);
    expect(inputValue(wrapper, 'Source')).toBe('Registre 1902');
    expect(wrapper.find('.save-bar').text()).toContain('Modifications non enregistrées');
    expect(wrapper.find('.save-bar .btn').attributes('disabled')).toBeUndefined();

    await button(wrapper, 'Annuler les modifications').trigger('click');
    expect(inputValue(wrapper, 'Source')).toBe('Inventaire 1950');
    expect(wrapper.find('.save-bar').text()).not.toContain('Modifications non enregistrées');
    expect(wrapper.findAll('button').some((b) => b.text() === 'Annuler les modifications')).toBe(false);
    expect(hasUnsavedEdits()).toBe(false);
    const quiet = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
    expect(confirmLeaving(quiet)).toBeUndefined();
    expect(quiet.defaultPrevented).toBe(false);
  });

  it.each([
    // typed, message next to the field
    ['31/02/2024', "Le 31/02/2024 n'existe pas."],
    ['pas une date', 'Date non reconnue : format attendu JJ/MM/AAAA.'],
  ])('a refused date %j is named at its field, focused, and in the save bar', async (typed, message) => {
    mounted = await mountView('/fiche/10');
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    const field = () => row(wrapper, 'Date du récolement').find('input');
    await field().setValue(typed);
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(field().attributes('aria-invalid')).toBe('true'));
    const shown = row(wrapper, 'Date du récolement').find('.field-error');
    expect(shown.text()).toBe(message);
    expect(field().attributes('aria-describedby')).toBe(shown.attributes('id'));
    await vi.waitFor(() => expect(document.activeElement).toBe(field().element));
    expect(wrapper.find('.save-bar [role="alert"]').text()).toMatch(/^Date invalide : Date du récolement \(/);
    // Typing again clears the field's message.
    await field().setValue('28/02/2024');
    expect(field().attributes('aria-invalid')).toBeUndefined();
    expect(row(wrapper, 'Date du récolement').find('.field-error').exists()).toBe(false);
  });
});

describe('the editor against the sample server', () => {
  const peers = useSyncedSampleServer();
  let server: SampleServer;
  beforeEach(() => {
    ({ server } = peers);
  });

  function ids(): number[] {
    return syncState.campaigns[0]!.fiches.map((f) => f.id);
  }

  function serverSubs(id: number, code: string): Record<string, unknown>[] {
    return (server.data.occurrences.get(id)!.attributes[code] ?? []).map((value) => value.subs);
  }

  // A condition report with a remark and a date and no overall state: choosing the state must keep both.
  function giveConditionReport(id: number): void {
    server.data.occurrences.get(id)!.modifiedAt = Date.now();
    server.data.occurrences.get(id)!.attributes.constatEtat = [
      {
        valueId: 900000 + id,
        locale: 'fr_FR',
        subs: {
          etat_global: null,
          remarques_etatActuel: 'Fêlure ancienne',
          constat_date: '12 Mars 2019',
          constat_date_sort_: '2019.03120000000000000000/2019.03122359590000000000',
        },
      },
    ];
  }

  async function chooseOverallState(wrapper: VueWrapper): Promise<void> {
    const select = row(wrapper, "Constat d'état").find('select');
    await select.setValue(select.findAll('option')[1]!.element.value);
  }

  function expectConditionKept(id: number): void {
    const [stored] = serverSubs(id, 'constatEtat');
    expect(stored).toMatchObject({ remarques_etatActuel: 'Fêlure ancienne', constat_date_sort_: expect.stringMatching(/^2019\.0312/) });
    expect(stored!.etat_global).not.toBeNull();
  }

  it('a refresh ending while the record opens: the form shows the server values and a save keeps the other leaves', async () => {
    const id = ids()[0]!;
    giveConditionReport(id);
    server.faults.set('itemEdit', { latencyMs: 1500 });
    mounted = await mountAt(`/fiche/${id}`);
    const opened = findFiche(id);
    await synchronize();
    // The refresh has replaced the record while its edit attributes were being read.
    expect(findFiche(id)).not.toBe(opened);
    expect(findFiche(id)!.editAttributes).toBeUndefined();
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    expect(inputValue(wrapper, "Constat d'état")).toBe('Fêlure ancienne');
    await chooseOverallState(wrapper);
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expectConditionKept(id);
  });

  it('a save straddling the end of a refresh leaves the form filled, and the next save keeps the other leaves', async () => {
    const id = ids()[0]!;
    giveConditionReport(id);
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    server.faults.set('put', { latencyMs: 1000 });
    await row(wrapper, 'Source').find('input').setValue('Registre');
    await wrapper.find('.save-bar .btn').trigger('click');
    await synchronize();
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expect(inputValue(wrapper, "Constat d'état")).toBe('Fêlure ancienne');
    expect(inputValue(wrapper, 'Source')).toBe('Registre');
    await chooseOverallState(wrapper);
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expectConditionKept(id);
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Registre' }]);
  });

  it('the done control saves unsaved edits first, then writes the mark', async () => {
    const id = ids()[0]!;
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    const target = wrapper.find('.done-seg.oui.active').exists() ? 'Non récolé' : 'Objet récolé';
    const before = server.requests.length;
    await row(wrapper, 'Source').find('input').setValue('Registre 1902');
    await button(wrapper, target).trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.done-seg.active').text()).toBe(target), { timeout: 10000 });
    expect(serverSubs(id, 'source_type')).toEqual([{ source_type: 'Registre 1902' }]);
    // The findings first, the mark after them.
    const puts = server.requests.slice(before).filter((r) => r.kind === 'put');
    expect(puts).toHaveLength(2);
    expect(wrapper.find('.save-bar').text()).not.toContain('Modifications non enregistrées');
  });

  it('no done mark when the save before it fails; the failure shows in the save bar', async () => {
    const id = ids()[0]!;
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    const doneBefore = JSON.stringify(serverSubs(id, 'done'));
    const target = wrapper.find('.done-seg.oui.active').exists() ? 'Non récolé' : 'Objet récolé';
    const before = server.requests.length;
    server.faults.set('put', { alter: { codes: ['source_type'], how: 'suffix' } });
    await row(wrapper, 'Source').find('input').setValue('Registre');
    await button(wrapper, target).trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.save-bar [role="alert"]').exists()).toBe(true), { timeout: 10000 });
    await vi.waitFor(() => expect(wrapper.find('.done-seg').attributes('disabled')).toBeUndefined());
    expect(wrapper.find('.save-bar [role="alert"]').classes()).toEqual(expect.arrayContaining(['alert', 'err']));
    expect(wrapper.find('.save-bar [role="alert"]').text()).toBe(
      "Le serveur n'a pas enregistré : Source. Modification refusée côté CollectiveAccess.",
    );
    expect(JSON.stringify(serverSubs(id, 'done'))).toBe(doneBefore);
    expect(wrapper.find('.done-seg.active').exists() ? wrapper.find('.done-seg.active').text() : '').not.toBe(target);
    expect(server.requests.slice(before).filter((r) => r.kind === 'put')).toHaveLength(1);
  });

  it('a refusal of rights shows in the save bar, French lead first, each server reason once', async () => {
    const id = ids()[0]!;
    const reason = `You do not have edit access for this item: ${id}`;
    server.faults.set('put', { refuse: [reason, reason], refuseKeepsValues: true });
    mounted = await mountAt(`/fiche/${id}`);
    const { wrapper } = mounted;
    await waitForForm(wrapper);
    await row(wrapper, 'Source').find('input').setValue('Registre');
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.save-bar [role="alert"]').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.save-bar [role="alert"]').text()).toBe(
      `Droits insuffisants : le serveur refuse la modification de cette fiche. Réponse du serveur : ${reason}`,
    );
    // Shown once, where the user is.
    expect(wrapper.text().split('Droits insuffisants').length - 1).toBe(1);
  });

  it('a save failing after the user moved on names its record, stays in view, and the typed values wait as a draft', async () => {
    const [first, second] = ids() as [number, number];
    mounted = await mountAt(`/fiche/${first}`);
    const { wrapper, router } = mounted;
    await waitForForm(wrapper);
    server.faults.set('put', { latencyMs: 800, alter: { codes: ['source_type'], how: 'suffix' } });
    await row(wrapper, 'Source').find('input').setValue('Registre perdu ?');
    await wrapper.find('.save-bar .btn').trigger('click');
    await router.push(`/fiche/${second}`);
    await waitForForm(wrapper);
    const idno = findFiche(first)!.idno;
    const expected = `Fiche ${idno} : Le serveur n'a pas enregistré : Source. Modification refusée côté CollectiveAccess.`;
    await vi.waitFor(() => expect(wrapper.find('.other-record-failure').exists()).toBe(true), { timeout: 10000 });
    expect(wrapper.find('.other-record-failure').text()).toBe(expected);
    expect(wrapper.find('.other-record-failure').attributes('role')).toBe('alert');
    expect(wrapper.find('.save-bar [role="alert"]').exists()).toBe(false);
    // Opening another record's detail does not hide it.
    const third = ids()[2]!;
    await router.push(`/fiche/${third}`);
    await waitForForm(wrapper);
    expect(wrapper.find('.other-record-failure').text()).toBe(expected);

    server.faults.clear();
    await router.push(`/fiche/${first}`);
    await waitForForm(wrapper);
    expect(inputValue(wrapper, 'Source')).toBe('Registre perdu ?');
    expect(wrapper.find('.save-bar').text()).toContain('Modifications non enregistrées');
    expect(wrapper.find('.other-record-failure').exists()).toBe(false);
    await wrapper.find('.save-bar .btn').trigger('click');
    await vi.waitFor(() => expect(wrapper.find('.ok-text').exists()).toBe(true), { timeout: 10000 });
    expect(serverSubs(first, 'source_type')).toEqual([{ source_type: 'Registre perdu ?' }]);
    expect(hasUnsavedEdits()).toBe(false);
  });

  it('a save succeeding after the user moved on drops the draft', async () => {
    const [first, second] = ids() as [number, number];
    mounted = await mountAt(`/fiche/${first}`);
    const { wrapper, router } = mounted;
    await waitForForm(wrapper);
    server.faults.set('put', { latencyMs: 800 });
    await row(wrapper, 'Source').find('input').setValue('Registre 1903');
    await wrapper.find('.save-bar .btn').trigger('click');
    await router.push(`/fiche/${second}`);
    await waitForForm(wrapper);
    expect(hasUnsavedEdits()).toBe(true);
    await vi.waitFor(() => expect(hasUnsavedEdits()).toBe(false), { timeout: 10000 });
    expect(serverSubs(first, 'source_type')).toEqual([{ source_type: 'Registre 1903' }]);
  });
});
