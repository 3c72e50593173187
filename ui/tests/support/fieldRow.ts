// The check-record form's row of a field, found by its label as a user finds it.
import type { VueWrapper } from '@vue/test-utils';

export function fieldRow(wrapper: VueWrapper, label: string) {
  const found = wrapper.findAll('.field-row').find((r) => r.find('.field-label').text() === label);
  if (!found) throw new Error(`no row ${label}`);
  return found;
}
