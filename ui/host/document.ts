// The desktop's print and save dialogs, run by the host. The page never names
// a path: the user chooses it in the save dialog.
import { invoke } from './bridge';

/** Prints the page shown through the print dialog; false when the user cancelled. */
export async function printPage(): Promise<boolean> {
  return invoke<boolean>('document', 'print');
}

/** Offers `suggestedName` in the save dialog and writes `text` there; the path written, or null when cancelled. */
export async function saveText(suggestedName: string, text: string): Promise<string | null> {
  return invoke<string | null>('document', 'save_text', { suggestedName, text });
}
