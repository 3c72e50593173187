import { describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import DateField from '../../components/DateField.vue';
import {
  dayInWords, firstWeekday, monthGrid, moveDays, moveMonths, nextMonth, parseDate, pickedDateText, previousMonth,
} from '../../components/calendar';

describe('parseDate', () => {
  it.each([
    ['5/3/2024 puis du texte', { day: 5, month: 3, year: 2024 }],
    ['  12/03/2024  ', { day: 12, month: 3, year: 2024 }],
    ['31/13/2024', { day: 31, month: 13, year: 2024 }],
    ['123/03/2024', null],
    ['12/03/24', null],
    ['le 12/03/2024', null],
    ['12-03-2024', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseDate(text)).toEqual(expected);
  });
});

describe('month grid', () => {
  it.each([
    // [year, month, blanks (Monday first), days]
    [2024, 2, 3, 29],
    [2023, 2, 2, 28],
    [2000, 2, 1, 29],
    [1900, 2, 3, 28],
    [2024, 9, 6, 30], // 1 September 2024 is a Sunday
    [2024, 1, 0, 31], // 1 January 2024 is a Monday
  ])('%i-%i starts after %i blanks with %i days', (year, month, blanks, days) => {
    const grid = monthGrid({ year, month }, null);
    expect(grid.blanks).toBe(blanks);
    expect(grid.days.length).toBe(days);
  });

  it('agrees with the platform calendar for every month of several centuries', () => {
    for (let year = 1890; year <= 2110; year++) {
      for (let month = 1; month <= 12; month++) {
        expect(firstWeekday(year, month)).toBe((new Date(year, month - 1, 1).getDay() + 6) % 7);
      }
    }
  });

  it('marks the parsed day only in its own month and year', () => {
    const parsed = parseDate('07/03/2024');
    expect(monthGrid({ year: 2024, month: 3 }, parsed).selected).toBe(7);
    expect(monthGrid({ year: 2025, month: 3 }, parsed).selected).toBeNull();
    expect(monthGrid({ year: 2024, month: 4 }, parsed).selected).toBeNull();
  });

  it('moves across years and writes picked days with two digits', () => {
    expect(previousMonth({ year: 2024, month: 1 })).toEqual({ year: 2023, month: 12 });
    expect(nextMonth({ year: 2024, month: 12 })).toEqual({ year: 2025, month: 1 });
    expect(pickedDateText(7, { year: 2024, month: 3 })).toBe('07/03/2024');
    expect(pickedDateText(25, { year: 987, month: 11 })).toBe('25/11/987');
  });
});

describe('days in words and keyboard moves', () => {
  it.each([
    [1, 4, 2017, '1er avril 2017'],
    [2, 4, 2018, '2 avril 2018'],
    [31, 12, 1999, '31 décembre 1999'],
  ])('%i/%i/%i is said %j', (day, month, year, words) => expect(dayInWords(day, { month, year })).toBe(words));

  it.each([
    ['a day back across a year', { day: 1, shown: { month: 1, year: 2024 } }, -1, { day: 31, shown: { month: 12, year: 2023 } }],
    ['a week on across a leap February', { day: 26, shown: { month: 2, year: 2024 } }, 7, { day: 4, shown: { month: 3, year: 2024 } }],
    ['a week back into February', { day: 3, shown: { month: 3, year: 2023 } }, -7, { day: 24, shown: { month: 2, year: 2023 } }],
  ] as const)('%s', (_name, from, delta, to) => expect(moveDays(from, delta)).toEqual(to));

  it.each([
    [{ day: 31, shown: { month: 1, year: 2024 } }, 1, { day: 29, shown: { month: 2, year: 2024 } }],
    [{ day: 15, shown: { month: 1, year: 2024 } }, -1, { day: 15, shown: { month: 12, year: 2023 } }],
  ] as const)('a month from %j by %i', (from, delta, to) => expect(moveMonths(from, delta)).toEqual(to));
});

describe('DateField', () => {
  it('is a modal dialog for the keyboard: focus on the chosen day, arrows and Page Down move, Escape gives the focus back', async () => {
    const wrapper = mount(DateField, { props: { value: '30/01/2024', labelledby: 'lbl' }, attachTo: document.body });
    try {
      expect(wrapper.find('input').attributes('aria-labelledby')).toBe('lbl');
      const opener = wrapper.find('.date-btn');
      await opener.trigger('click');
      await flushPromises();
      const popup = wrapper.find('.cal-popup');
      expect(popup.attributes()).toMatchObject({ role: 'dialog', 'aria-modal': 'true' });
      expect(document.getElementById(popup.attributes('aria-labelledby')!)?.textContent).toBe('janvier 2024');
      expect(wrapper.findAll('.cal-nav').map((b) => b.attributes('aria-label'))).toEqual(['Mois précédent', 'Mois suivant']);
      const focused = () => (document.activeElement as HTMLElement).getAttribute('aria-label');
      expect(focused()).toBe('30 janvier 2024');
      await wrapper.find('.cal-grid').trigger('keydown', { key: 'ArrowRight' });
      await wrapper.find('.cal-grid').trigger('keydown', { key: 'ArrowRight' });
      await flushPromises();
      expect(focused()).toBe('1er février 2024');
      expect(wrapper.find('.cal-title').text()).toBe('février 2024');
      await wrapper.find('.cal-grid').trigger('keydown', { key: 'PageDown' });
      await flushPromises();
      expect(focused()).toBe('1er mars 2024');
      expect(wrapper.findAll('.cal-day[tabindex="0"]')).toHaveLength(1);
      await wrapper.find('.cal-popup').trigger('keydown', { key: 'Escape' });
      expect(wrapper.find('.cal-popup').exists()).toBe(false);
      expect(document.activeElement).toBe(opener.element);
      expect(wrapper.emitted('update')).toBeUndefined();
    } finally {
      wrapper.unmount();
    }
  });


  it('opens on the parsed month, picks a day as DD/MM/YYYY and closes', async () => {
    const wrapper = mount(DateField, { props: { value: '5/3/2024 environ' } });
    await wrapper.find('.date-btn').trigger('click');
    expect(wrapper.find('.cal-title').text()).toBe('mars 2024');
    expect(wrapper.findAll('.cal-wd').map((w) => w.text())).toEqual(['L', 'M', 'M', 'J', 'V', 'S', 'D']);
    expect(wrapper.findAll('.cal-empty').length).toBe(4); // 1 March 2024 is a Friday
    expect(wrapper.find('.cal-day.sel').text()).toBe('5');
    const seventh = wrapper.findAll('.cal-day').find((d) => d.text() === '7')!;
    await seventh.trigger('click');
    expect(wrapper.emitted('update')).toEqual([['07/03/2024']]);
    expect(wrapper.find('.cal-popup').exists()).toBe(false);
  });

  it('navigates months without changing the value, and the backdrop closes it', async () => {
    const wrapper = mount(DateField, { props: { value: '15/01/2024' } });
    await wrapper.find('.date-btn').trigger('click');
    await wrapper.findAll('.cal-nav')[0]!.trigger('click');
    expect(wrapper.find('.cal-title').text()).toBe('décembre 2023');
    expect(wrapper.find('.cal-day.sel').exists()).toBe(false);
    expect(wrapper.emitted('update')).toBeUndefined();
    await wrapper.find('.cal-backdrop').trigger('click');
    expect(wrapper.find('.cal-popup').exists()).toBe(false);
  });

  // A parsed month outside 1–12 names no month: drawing it would give no title and no days.
  it.each(['vers 1900', '5/13/2024', '5/0/2024'])('reopened on %j keeps the month it showed last', async (value) => {
    const wrapper = mount(DateField, { props: { value: '15/01/2024' } });
    await wrapper.find('.date-btn').trigger('click');
    await wrapper.findAll('.cal-nav')[1]!.trigger('click');
    await wrapper.find('.date-btn').trigger('click');
    await wrapper.setProps({ value });
    await wrapper.find('.date-btn').trigger('click');
    expect(wrapper.find('.cal-title').text()).toBe('février 2024');
    expect(wrapper.findAll('.cal-day').length).toBe(29);
  });

  it('draws its button as a line icon, not an emoji a missing font would show as a box', () => {
    const button = mount(DateField, { props: { value: '' } }).find('.date-btn');
    expect(button.find('svg').attributes()).toMatchObject({ viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor' });
    expect(button.text()).toBe('');
    expect(button.attributes('aria-label')).toBe('Choisir dans le calendrier');
  });

  it('sends every keystroke as typed', async () => {
    const wrapper = mount(DateField, { props: { value: '' } });
    await wrapper.find('input').setValue('1/');
    expect(wrapper.emitted('update')).toEqual([['1/']]);
    expect(wrapper.find('input').attributes('placeholder')).toBe('JJ/MM/AAAA');
  });
});
