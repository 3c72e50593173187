import { beforeEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { reactive } from 'vue';
import FicheForm from '../../components/FicheForm.vue';
import type { Fiche } from '../../model/cache';
import { clearLists, setListOptions } from '../../model/lists';
import { buildFormModel, type FormModel } from '../../model/formModel';
import { fieldRow as row } from '../support/fieldRow';

const yesNo = [
  { id: 501, idno: 'liste_oui', label: 'Oui' },
  { id: 502, idno: 'liste_non', label: 'Non' },
];

function ficheWith(extra: Partial<Fiche> = {}): Fiche {
  return { id: 7, idno: 'R-7', label: 'Fiche 7', detailLoaded: true, editAttributes: {}, ...extra };
}

function mountForm(fiche: Fiche, model: FormModel = reactive(buildFormModel(fiche))) {
  const wrapper = mount(FicheForm, { props: { fiche, model } });
  return { wrapper, model };
}

beforeEach(() => {
  clearLists();
});

describe('FicheForm tabs', () => {
  it('opens on "Récolement" and offers "Objet" only once the object is cached', async () => {
    const { wrapper } = mountForm(ficheWith());
    expect(wrapper.findAll('.tab').map((t) => t.text())).toEqual(['Identification', 'Récolement', 'Suites']);
    expect(wrapper.find('.tab.active').text()).toBe('Récolement');

    const withObject = mountForm(
      ficheWith({
        object: { id: 3, idno: 'INV-3', label: 'Vase', attributes: { materiaux: ['Terre'] }, media: [] },
      }),
    ).wrapper;
    const objectTab = withObject.findAll('.tab').at(-1)!;
    expect(objectTab.text()).toBe('Objet');
    await objectTab.trigger('click');
    expect(withObject.find('.obj-thumb-empty').text()).toBe('Pas de média');
    expect(withObject.find('.object-head h3').text()).toBe('Vase');
    expect(withObject.findAll('.object-panel .field-row').length).toBe(1);
  });
});

describe('FicheForm widgets', () => {
  it('ticks a box through the list yes/no pair and reports the group', async () => {
    setListOptions(133, yesNo);
    const { wrapper, model } = mountForm(ficheWith());
    const box = row(wrapper, 'Photographie documentaire').findAll('input[type="checkbox"]')[0]!;
    expect((box.element as HTMLInputElement).checked).toBe(false);
    await box.setValue(true);
    expect(model.occurrence_media!.occurrence_photo_existante).toBe(501);
    await box.setValue(false);
    expect(model.occurrence_media!.occurrence_photo_existante).toBe(502);
    expect(wrapper.emitted('dirty')).toEqual([['occurrence_media'], ['occurrence_media']]);
  });

  it.each([
    ['list not cached', undefined],
    ['list without a no item', [{ id: 501, idno: 'oui', label: 'Oui' }]],
  ])('a box whose %s is never ticked and inert', async (_name, items) => {
    if (items) setListOptions(133, items);
    const fiche = ficheWith();
    const model = reactive(buildFormModel(fiche));
    model.occurrence_media!.occurrence_photo_existante = 501;
    const { wrapper } = mountForm(fiche, model);
    const box = row(wrapper, 'Photographie documentaire').findAll('input[type="checkbox"]')[0]!;
    expect((box.element as HTMLInputElement).checked).toBe(false);
    await box.setValue(true);
    expect((box.element as HTMLInputElement).checked).toBe(false);
    expect(model.occurrence_media!.occurrence_photo_existante).toBe(501);
    expect(wrapper.emitted('dirty')).toBeUndefined();
  });

  it('shows sub-labels only for leaves that differ from their group', () => {
    const { wrapper } = mountForm(ficheWith());
    const single = row(wrapper, "Problème d'identification");
    expect(single.findAll('.check span').length).toBe(0);
    const expertise = row(wrapper, "Expertise du n° d'inventaire");
    expect(expertise.findAll('.check span').map((s) => s.text())).toEqual([
      'Marqué sur étiquette', "Marqué sur l'objet", 'Marqué sur un autre support', 'Non identifiable',
    ]);
    expect(expertise.findAll('.sub').map((s) => s.text())).toEqual(['Commentaires :']);
  });

  // An id missing from the options leaves none chosen in the web view; the test document
  // picks the first option instead, so that case is not checked here.
  it.each([
    // model value, option shown as chosen
    ['', 0],
    [12, 2],
  ])('a select given %j shows option %i as chosen', (value, index) => {
    setListOptions(115, [
      { id: 11, idno: 'vu', label: 'Vu' },
      { id: 12, idno: 'nonvu', label: 'Non vu' },
    ]);
    const fiche = ficheWith();
    const model = reactive(buildFormModel(fiche));
    model.presence_bien!.presence_bien = value;
    const { wrapper } = mountForm(fiche, model);
    expect((row(wrapper, 'Présence du bien').find('select').element as HTMLSelectElement).selectedIndex).toBe(index);
  });

  it('selects store the empty text for "—" and the id as a number otherwise', async () => {
    setListOptions(115, [
      { id: 11, idno: 'vu', label: 'Vu' },
      { id: 12, idno: 'nonvu', label: 'Non vu' },
    ]);
    const fiche = ficheWith();
    const model = reactive(buildFormModel(fiche));
    const { wrapper } = mountForm(fiche, model);
    const select = row(wrapper, 'Présence du bien').find('select');
    expect(select.findAll('option').map((o) => o.text())).toEqual(['—', 'Vu', 'Non vu']);
    await select.setValue('12');
    expect(model.presence_bien!.presence_bien).toBe(12);
    await select.setValue('');
    expect(model.presence_bien!.presence_bien).toBe('');
    expect(wrapper.emitted('dirty')).toEqual([['presence_bien'], ['presence_bien']]);
  });

  it('text inputs report every keystroke; dates go through the date field', async () => {
    const { wrapper, model } = mountForm(ficheWith());
    const text = row(wrapper, 'Source').find('input');
    await text.setValue('M');
    await text.setValue('Mu');
    expect(model.source_type!.source_type).toBe('Mu');
    const date = row(wrapper, 'Date du récolement').find('.date-field input');
    await date.setValue('01/02/2025');
    expect(model.recolement_date!.recolement_date).toBe('01/02/2025');
    expect(wrapper.emitted('dirty')).toEqual([['source_type'], ['source_type'], ['recolement_date']]);
  });

  it('read-only leaves show the display attribute cleaned, or "—"', async () => {
    const { wrapper } = mountForm(
      ficheWith({ attributes: { inscription_recolement: [{ inscription_precisions: '<i>au revers</i>' }] } }),
    );
    const inscriptions = row(wrapper, 'Inscriptions');
    expect(inscriptions.findAll('.attr-line').at(-1)!.text()).toBe('Précisions :au revers');
    await wrapper.findAll('.tab')[0]!.trigger('click');
    expect(row(wrapper, 'Domaine').find('.attr-line span').text()).toBe('—');
  });
});
