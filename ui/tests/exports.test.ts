// Every export of the page is imported somewhere: one no file imports is dead
// code (removed) or should stay inside its module (not exported).
// @vitest-environment node
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { moduleUse, unusedExports } from './support/exportUse';

const page = dirname(dirname(fileURLToPath(import.meta.url)));
const repository = dirname(page);

describe('moduleUse', () => {
  it('reads the names a module exports and the ones it takes from others', () => {
    const use = moduleUse(join(page, 'model/example.ts'), [
      "import labels, { attributeLabel as label, type LabelMap } from './labels';",
      "import * as dates from './dates';",
      "export { campaignStats } from './stats';",
      "export * from './csv';",
      "const later = () => import('./report');",
      'export const one = 1, two = 2;',
      'export function three(): void {}',
      'export interface Four {}',
      'export type Five = string;',
      'export class Six {}',
      'const seven = 7;',
      'export { seven as renamed };',
      'export default later;',
    ].join('\n'));
    expect(use.exports.sort()).toEqual(['Six', 'campaignStats', 'default', 'one', 'renamed', 'three', 'two']);
    const taken = Object.fromEntries([...use.imports].map(([path, names]) => [path.slice(page.length + 1), [...names].sort()]));
    expect(taken).toEqual({
      'model/labels.ts': ['LabelMap', 'attributeLabel', 'default'],
      'model/dates.ts': ['*'],
      'model/stats.ts': ['campaignStats'],
      'model/csv.ts': ['*'],
      'model/report.ts': ['*'],
    });
  });
});

describe('the page', () => {
  it('exports nothing that no other file imports', () => {
    // Readers: the page, its tests, the end-to-end tests, the benchmarks and the sample server.
    const readers = [page, join(repository, 'tests'), join(repository, 'bench'), join(repository, 'tools')];
    // The wrappers of operations the permission set grants are the host's contract, kept whether or not a caller uses them today.
    const grantedOperations = ['host/credentials.ts: deleteCredential', 'host/http.ts: cancelBody', 'host/http.ts: cancelRequest'];
    const unused = unusedExports(page, readers, /^(tests\/|vite\.config\.ts$|vitest\.config\.ts$)/);
    expect(unused.filter((name) => !grantedOperations.includes(name))).toEqual([]);
  });
});
