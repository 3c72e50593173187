import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import AttrValues from '../../components/AttrValues.vue';
import { attrLines, cleanText, readonlyValue } from '../../components/markup';
import { attributeLabel } from '../../model/labels';

describe('cleanText', () => {
  it.each([
    ['line breaks become spaces', 'a<br>b<BR />c<br/>d', 'a b c d'],
    ['a break tag with space after its slash is an ordinary tag', 'x<br / >y', 'xy'],
    ['tags removed, empty brackets kept', '<p class="x">Vase</p> <>', 'Vase <>'],
    ['&gt; and &lt; become angle quotes, not comparison signs', '&LT;x&gt;', '‹x›'],
    ['&nbsp; in any case', 'a&NbSp;b', 'a b'],
    ['&#39; and &#039; become an apostrophe', 'l&#39;objet l&#039;état', "l'objet l'état"],
    ['&quot;', '&QUOT;x&quot;', '"x"'],
    ['&amp; decoded last and once', '&amp;lt; &amp;amp;', '&lt; &amp;'],
    ['trimmed with the program white space, U+0085 kept', '\u00a0\u2028 x \u0085', 'x \u0085'],
    ['a tag made entity stays text', '&lt;b&gt;', '‹b›'],
  ])('%s', (_name, input, expected) => {
    expect(cleanText(input)).toBe(expected);
  });
});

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
