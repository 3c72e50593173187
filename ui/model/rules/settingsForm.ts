// Rules of the settings form that are not drawing: button states, server change, messages.
import { trimmed, trimTrailingSlashes } from '../../client/text';
import type { ServiceRoot } from '../../client/webService';

export interface SettingsForm {
  baseUrl: string;
  username: string;
  password: string;
}

export type MessageKind = 'ok' | 'err' | 'info';

export interface SettingsMessage {
  kind: MessageKind;
  text: string;
}

/** The buttons look at the texts as typed: a URL made of spaces still enables the test. */
export function canTest(form: SettingsForm, testing: boolean): boolean {
  return !testing && form.baseUrl !== '' && form.username !== '';
}

export function canSave(form: SettingsForm, saving: boolean): boolean {
  return !saving && form.baseUrl !== '' && form.username !== '' && form.password !== '';
}

/** The address as typed, trimmed; one with no scheme at all is taken as an https address. */
export function withDefaultScheme(baseUrl: string): string {
  const text = trimmed(baseUrl);
  return text === '' || text.includes('://') ? text : `https://${text}`;
}

/** Same server unless the addresses differ once trailing "/" are gone (letter case counts). */
export function serverChanged(heldBaseUrl: string, formBaseUrl: string): boolean {
  return trimTrailingSlashes(heldBaseUrl) !== trimTrailingSlashes(withDefaultScheme(formBaseUrl));
}

export function testOutcome(campaignCount: number, ficheCount: number): SettingsMessage {
  if (campaignCount === 0 && ficheCount === 0) {
    return {
      kind: 'info',
      text:
        'Connexion réussie, mais aucune occurrence de type « campagne » ou « recolement » trouvée. ' +
        'Vérifiez que le plugin Ostralis est bien activé sur cette instance.',
    };
  }
  return {
    kind: 'ok',
    text: `Connexion réussie : ${campaignCount} campagne(s) et ${ficheCount} fiche(s) de récolement détectées.`,
  };
}

/** Which web services a successful connection test found, for the line under its message. */
export function servicesFound(root: ServiceRoot): string {
  return root === 'service.php/json'
    ? 'Services web CollectiveAccess 2.x (/service.php/json)'
    : 'Services web CollectiveAccess 1.7 (/service.php)';
}

/** Asked when a changed address failed its test before the save. */
export const unverifiedServerQuestion =
  'Le nouveau serveur ne répond pas correctement. Enregistrer quand même et vider le cache local ?';
