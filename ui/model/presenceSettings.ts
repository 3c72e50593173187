// The settings' classing of the presence values: each value of the museum's
// presence list (and any other met in the records) with its class, and the
// change of one class, stored at once.
import { computed, ref, type ComputedRef, type Ref } from 'vue';
import { syncState } from './cache';
import { failureText } from './failure';
import { presenceClass, presenceValues, setPresenceClass, type PresenceClass } from './presence';
import { firstAttributeText } from './stats';

export interface PresenceRow {
  text: string;
  presenceClass: PresenceClass;
}

export const presenceClassLabels: Readonly<Record<PresenceClass, string>> = { vu: 'Vu', 'non vu': 'Non vu', autre: 'Autre' };

export function usePresenceClassing(): {
  rows: ComputedRef<PresenceRow[]>;
  failure: Readonly<Ref<string>>;
  choose: (text: string, value: PresenceClass) => Promise<void>;
} {
  const failure = ref('');
  const rows = computed(() => {
    const met = syncState.campaigns.flatMap((campaign) => campaign.fiches.map((fiche) => firstAttributeText(fiche, 'presence_bien', 'presence_bien')));
    return presenceValues(met).map((text) => ({ text, presenceClass: presenceClass(text) }));
  });
  const choose = async (text: string, value: PresenceClass): Promise<void> => {
    failure.value = '';
    try {
      await setPresenceClass(text, value);
    } catch (error) {
      failure.value = failureText(error);
    }
  };
  return { rows, failure, choose };
}
