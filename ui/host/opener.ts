// Hands an address to the desktop's default application.
import { invoke } from './bridge';

export async function openUrl(url: string): Promise<void> {
  await invoke('opener', 'open_url', { url });
}
