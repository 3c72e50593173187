// The check-record form's row of a field, found by its label as a user finds it.
import type { VueWrapper } from '@vue/test-utils';

export function fieldRow(wrapper: VueWrapper, label: string) {
  // The label's own text, without the note a save may put beside it.
  const found = wrapper.findAll('.field-row').find((r) => r.find('.field-label > span').text() === label);
  if (!found) throw new Error(`no row ${label}`);
  return found;
}
