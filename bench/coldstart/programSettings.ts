// Stores the connection settings through the program itself (config.json and
// the keyring entry), as the Settings view would; the next start loads them.
import { bridgeCall, startProgram, waitForPage } from '../../tests/e2e/support/program';

export interface StoredSettings {
  baseUrl: string;
  username: string;
  password: string;
}

export async function storeSettings(dataHome: string, settings: StoredSettings): Promise<void> {
  const program = await startProgram({ dataHome });
  try {
    await waitForPage(program.driver, 60_000);
    const call = async (service: string, operation: string, args: Record<string, unknown>): Promise<unknown> => {
      const outcome = await bridgeCall(program.driver, service, operation, args);
      if (!outcome.ok) throw new Error(`${service} ${operation}: ${outcome.error}`);
      return outcome.value;
    };
    const rid = await call('store', 'load', { path: 'config.json' });
    await call('store', 'set', { rid, key: 'baseUrl', value: settings.baseUrl });
    await call('store', 'set', { rid, key: 'username', value: settings.username });
    await call('store', 'save', { rid });
    await call('credentials', 'set', { password: settings.password });
    await program.close();
  } finally {
    await program.dispose();
  }
}
