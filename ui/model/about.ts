// What the About view shows of the program itself, as the host knows it.
import { programName, programVersion } from '../host/app';

/** "<name>, version <version>"; empty without a host to ask. */
export async function programLine(): Promise<string> {
  try {
    const [name, version] = await Promise.all([programName(), programVersion()]);
    return `${name}, version ${version}`;
  } catch {
    // Without the host there is no version to show; the rest of the view stands.
    return '';
  }
}
