// The program's own facts, as the host knows them.
import { invoke } from './bridge';

export async function programName(): Promise<string> {
  return invoke<string>('app', 'name');
}

export async function programVersion(): Promise<string> {
  return invoke<string>('app', 'version');
}
