import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import AttrValues from '../../components/AttrValues.vue';
import { attrLines, readonlyValue } from '../../components/markup';
import { attributeLabel } from '../../model/labels';

describe('attrLines and AttrValues', () => {
  it('shows texts and sub-values as lines, sort members skipped, own code without sub-label', () => {
    const values = [
      '<p>Vase</p>',
      { dimensions: 'Terre &amp; eau', dimensions_sort_: 'x', dimensions_sort: 'y', materiaux: 'Bois', vide: '  ' },
      42,
      '   ',
    ];
    expect(attrLines(values, 'dimensions')).toEqual([
      { text: 'Vase' },
      { text: 'Terre & eau' },
      { sub: attributeLabel('materiaux'), text: 'Bois' },
    ]);
    const wrapper = mount(AttrValues, { props: { values, code: 'dimensions' } });
    const lines = wrapper.findAll('.attr-line');
    expect(lines.map((line) => line.text())).toEqual(['Vase', 'Terre & eau', `${attributeLabel('materiaux')} :Bois`]);
    expect(lines[2]!.find('.sub').text()).toBe(`${attributeLabel('materiaux')} :`);
  });

  it('renders markup-looking server text as text, never as elements', () => {
    const wrapper = mount(AttrValues, { props: { values: ['&lt;img src=x onerror=alert(1)&gt;'], code: 'c' } });
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.text()).toBe('‹img src=x onerror=alert(1)›');
  });

  it.each([
    ['no value', []],
    ['only blank values', ['  ', '<br>', { c: '' }]],
  ])('shows "—" with %s', (_name, values) => {
    const wrapper = mount(AttrValues, { props: { values, code: 'c' } });
    expect(wrapper.find('span.muted').text()).toBe('—');
    expect(wrapper.find('.attr-values').exists()).toBe(false);
  });
});

describe('readonlyValue', () => {
  it.each([
    ['text value, tags removed', { g: ['<b>Caisse</b> 12 '] }, 'g', 'g', 'Caisse 12'],
    ['member of a record value', { g: [{ l: 'Bois', m: 'x' }] }, 'g', 'l', 'Bois'],
    ['blank values passed over', { g: ['  ', { l: null }, 'Deux'] }, 'g', 'l', 'Deux'],
    ['first non-blank made of markup only gives empty, later ones ignored', { g: ['<br>', 'Trois'] }, 'g', 'g', ''],
    ['no attribute', {}, 'g', 'g', ''],
    ['entities undone once, after the tags', { g: ['Cote &lt;b&gt; 1900 &amp;amp; <i>x</i>'] }, 'g', 'g', 'Cote <b> 1900 &amp; x'],
  ])('%s', (_name, attributes, group, leaf, expected) => {
    expect(readonlyValue(attributes, group, leaf)).toBe(expected);
  });
});
