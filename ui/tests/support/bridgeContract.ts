// The bridge contract as a table of cases, run against both the Node stand-in
// for the host (page tests) and the real program (end-to-end tests), so that
// the stand-in cannot drift from the host. Each case is a run of calls; a call's
// arguments may use the answers of the calls before it (a store handle).

import type { HostErrorKind } from '../../host/bridge';

/** What a call gave: its answer, or the error text and kind it was refused with. */
export type CallOutcome = { ok: true; value: unknown } | { ok: false; error: string; kind: HostErrorKind };

export interface ContractCall {
  service: string;
  operation: string;
  args?: Record<string, unknown> | ((answers: readonly unknown[]) => Record<string, unknown>);
  /** The answer; `'number'` stands for any number (handles). */
  answer?: unknown;
  /** The error text, whole, and its kind. */
  error?: string;
  kind?: HostErrorKind;
}

export interface ContractCase {
  name: string;
  calls: ContractCall[];
}

const handle = (answers: readonly unknown[]): number => answers[0] as number;

// Lone high and low surrogates, a reversed pair and a valid pair, as texts and as a member name.
const halves = { high: 'Vase \ud83d', low: '\ude00 vase', reversed: '\ude00\ud83d', pair: '\ud83d\ude00', '\udc00': 1 };

export const bridgeContract: readonly ContractCase[] = [
  { name: 'the program names itself', calls: [{ service: 'app', operation: 'version', answer: '0.4.0' }] },
  {
    name: 'an operation outside the permission set is refused',
    calls: [
      { service: 'opener', operation: 'open_path', args: { path: '/etc/passwd' }, error: 'Command opener|open_path not allowed by ACL', kind: 'refused' },
      { service: 'nowhere', operation: 'nothing', error: 'Command nowhere|nothing not allowed by ACL', kind: 'refused' },
    ],
  },
  {
    name: 'a store keeps values, tells an absent key from a stored null, and deletes',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'k' }), answer: [null, false] },
      { service: 'store', operation: 'set', args: (a) => ({ rid: handle(a), key: 'k', value: { b: 1, a: [true, null] } }), answer: null },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'k' }), answer: [{ a: [true, null], b: 1 }, true] },
      { service: 'store', operation: 'set', args: (a) => ({ rid: handle(a), key: 'nul', value: null }), answer: null },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'nul' }), answer: [null, true] },
      { service: 'store', operation: 'has', args: (a) => ({ rid: handle(a), key: 'k' }), answer: true },
      { service: 'store', operation: 'delete', args: (a) => ({ rid: handle(a), key: 'k' }), answer: true },
      { service: 'store', operation: 'delete', args: (a) => ({ rid: handle(a), key: 'k' }), answer: false },
      // Opening the same file again gives the same handle.
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
    ],
  },
  {
    // Half of an emoji (a server's text cut short) comes back exactly as it was stored.
    name: 'a store keeps lone surrogates as they were sent, and refuses text with a NUL byte',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      { service: 'store', operation: 'set', args: (a) => ({ rid: handle(a), key: 's', value: halves }), answer: null },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 's' }), answer: [halves, true] },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: JSON.stringify([halves]) }), answer: null },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 't' }), answer: [[halves], true] },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '[1]\u0000[2]' }), error: 'Texte refusé pour la clé « t » : ce n’est pas du JSON valide.', kind: 'store' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 't' }), answer: [[halves], true] },
    ],
  },
  {
    name: 'a store takes a value as its JSON text, in parts, and refuses text that is not JSON or parts out of order',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '{"b": [1, "é"', part: 0, last: false }), answer: null },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '], "a": null}', part: 1, last: true }), answer: null },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 't' }), answer: [{ a: null, b: [1, 'é'] }, true] },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '[1,' }), error: 'Texte refusé pour la clé « t » : ce n’est pas du JSON valide.', kind: 'store' },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '[1,', part: 0, last: false }), answer: null },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't', text: '2]', part: 2 }), error: 'Texte refusé pour la clé « t » : la partie 2 ne suit pas la précédente.', kind: 'store' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 't' }), answer: [{ a: null, b: [1, 'é'] }, true] },
      { service: 'store', operation: 'set_text', args: (a) => ({ rid: handle(a), key: 't' }), error: 'Argument manquant : « text ».', kind: 'argument' },
    ],
  },
  {
    // A few records rewritten inside a museum's cache, the rest left as it is.
    name: 'a store sets values deep inside a value, and refuses a path that leads nowhere',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      { service: 'store', operation: 'set', args: (a) => ({ rid: handle(a), key: 'c', value: [{ id: 1, fiches: [{ id: 10, label: 'a' }, { id: 11 }] }] }), answer: null },
      {
        service: 'store',
        operation: 'set_at',
        args: (a) => ({ rid: handle(a), key: 'c', changes: [{ path: [0, 'fiches', 1], value: { id: 11, label: 'Vase é \ud83d' } }, { path: [0, 'id'], value: 2 }] }),
        answer: null,
      },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'c' }), answer: [[{ fiches: [{ id: 10, label: 'a' }, { id: 11, label: 'Vase é \ud83d' }], id: 2 }], true] },
      {
        service: 'store',
        operation: 'set_at',
        args: (a) => ({ rid: handle(a), key: 'c', changes: [{ path: [0, 'fiches', 0], value: 1 }, { path: [0, 'fiches', 2], value: 2 }] }),
        error: 'Modification refusée pour la clé « c » : un chemin ne mène à aucune valeur.',
        kind: 'store',
      },
      {
        service: 'store',
        operation: 'set_at',
        args: (a) => ({ rid: handle(a), key: 'c', changes: [{ path: [0], value: 1 }, { path: [0, 'id'], value: 2 }] }),
        error: 'Modification refusée pour la clé « c » : deux chemins se recouvrent.',
        kind: 'store',
      },
      {
        service: 'store',
        operation: 'set_at',
        args: (a) => ({ rid: handle(a), key: 'absente', changes: [{ path: [0], value: 1 }] }),
        error: 'Modification refusée : la clé « absente » est absente.',
        kind: 'store',
      },
      {
        service: 'store',
        operation: 'set_at',
        args: (a) => ({ rid: handle(a), key: 'c', changes: [{ path: [], value: 1 }] }),
        error: 'Argument « changes » : chaque modification a un chemin non vide et une valeur.',
        kind: 'argument',
      },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'c' }), answer: [[{ fiches: [{ id: 10, label: 'a' }, { id: 11, label: 'Vase é \ud83d' }], id: 2 }], true] },
    ],
  },
  {
    name: 'a store reads a value without some members, then those members alone',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      {
        service: 'store',
        operation: 'set',
        args: (a) => ({ rid: handle(a), key: 'c', value: [{ id: 1, fiches: [{ id: 10, object: { t: 'é' } }, { id: 11 }] }, { id: 2, fiches: 'x' }] }),
        answer: null,
      },
      {
        service: 'store',
        operation: 'get',
        args: (a) => ({ rid: handle(a), key: 'c', without: ['*', 'fiches', '*', 'object'] }),
        answer: [[{ fiches: [{ id: 10 }, { id: 11 }], id: 1 }, { fiches: 'x', id: 2 }], true],
      },
      {
        service: 'store',
        operation: 'get_matches',
        args: (a) => ({ rid: handle(a), key: 'c', pattern: ['*', 'fiches', '*', 'object'] }),
        answer: [[[0, 0], { t: 'é' }]],
      },
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'absent', pattern: ['*'] }), answer: [] },
      // Only a value's own members are reached, whatever their names.
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'c', pattern: ['*', 'constructor'] }), answer: [] },
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'c', pattern: [] }), error: 'Argument « pattern » : liste de noms attendue.', kind: 'argument' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'c', without: 'object' }), error: 'Argument « without » : liste de noms attendue.', kind: 'argument' },
    ],
  },
  {
    name: 'a store pattern step may name several members, each taken recorded in the steps',
    calls: [
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      {
        service: 'store',
        operation: 'set',
        args: (a) => ({
          rid: handle(a),
          key: 'l',
          value: [{ fiches: [{ '*': 'étoile', attributes: { a: 1 }, id: 10, related: [2] }, { id: 11, related: [] }, ['attributes']], id: 1 }, { fiches: 'x', id: 2 }],
        }),
        answer: null,
      },
      {
        service: 'store',
        operation: 'get',
        args: (a) => ({ rid: handle(a), key: 'l', without: ['*', 'fiches', '*', ['related', 'attributes']] }),
        answer: [[{ fiches: [{ '*': 'étoile', id: 10 }, { id: 11 }, ['attributes']], id: 1 }, { fiches: 'x', id: 2 }], true],
      },
      {
        service: 'store',
        operation: 'get',
        args: (a) => ({ rid: handle(a), key: 'l', without: ['*', ['fiches', 'absent'], '*', 'related'] }),
        answer: [[{ fiches: [{ '*': 'étoile', attributes: { a: 1 }, id: 10 }, { id: 11 }, ['attributes']], id: 1 }, { fiches: 'x', id: 2 }], true],
      },
      {
        service: 'store',
        operation: 'get_matches',
        args: (a) => ({ rid: handle(a), key: 'l', pattern: ['*', 'fiches', '*', ['related', 'absent', 'attributes']] }),
        answer: [
          [[0, 0, 'attributes'], { a: 1 }],
          [[0, 0, 'related'], [2]],
          [[0, 1, 'related'], []],
        ],
      },
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'l', pattern: ['*', 'fiches', '*', ['*']] }), answer: [[[0, 0, '*'], 'étoile']] },
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'l', pattern: [['id']] }), answer: [] },
      {
        service: 'store',
        operation: 'get_matches',
        args: (a) => ({ rid: handle(a), key: 'l', pattern: ['*', ['id']] }),
        answer: [
          [[0, 'id'], 1],
          [[1, 'id'], 2],
        ],
      },
      { service: 'store', operation: 'get_matches', args: (a) => ({ rid: handle(a), key: 'l', pattern: ['*', []] }), error: 'Argument « pattern » : liste de noms attendue.', kind: 'argument' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'l', without: ['*', ['id', 3]] }), error: 'Argument « without » : liste de noms attendue.', kind: 'argument' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: handle(a), key: 'l', without: ['*', { id: true }] }), error: 'Argument « without » : liste de noms attendue.', kind: 'argument' },
    ],
  },
  {
    name: 'a missing or mistyped argument is refused with its name',
    calls: [
      { service: 'store', operation: 'load', args: {}, error: 'Argument manquant : « path ».', kind: 'argument' },
      { service: 'store', operation: 'load', args: { path: 'contract.json' }, answer: 'number' },
      { service: 'store', operation: 'get', args: (a) => ({ rid: a[1] }), error: 'Argument manquant : « key ».', kind: 'argument' },
      { service: 'store', operation: 'has', args: (a) => ({ rid: a[1], key: 5 }), error: 'Argument « key » : texte attendu.', kind: 'argument' },
      { service: 'store', operation: 'set', args: (a) => ({ rid: a[1], key: 'k' }), error: 'Argument manquant : « value ».', kind: 'argument' },
      { service: 'store', operation: 'get', args: { rid: 'un', key: 'k' }, error: 'Argument « rid » : numéro de fichier de données attendu.', kind: 'argument' },
      { service: 'credentials', operation: 'set', args: { password: 42 }, error: 'Argument « password » : texte attendu.', kind: 'argument' },
      { service: 'credentials', operation: 'set', args: {}, error: 'Argument manquant : « password ».', kind: 'argument' },
      { service: 'http', operation: 'fetch', args: { method: 'GET' }, error: 'Argument manquant : « url ».', kind: 'argument' },
      { service: 'http', operation: 'fetch_send', args: { rid: 'un' }, error: 'Argument « rid » : numéro de requête attendu.', kind: 'argument' },
      { service: 'opener', operation: 'open_url', args: { url: 42 }, error: 'Argument « url » : texte attendu.', kind: 'argument' },
      { service: 'document', operation: 'save_text', args: { text: 'x' }, error: 'Argument manquant : « suggestedName ».', kind: 'argument' },
    ],
  },
  {
    name: 'one-call requests stopped by their key stay stopped',
    calls: [
      { service: 'http', operation: 'fetch_whole_cancel', args: { cancelKey: 'contract-stopped' }, answer: null },
      {
        service: 'http',
        operation: 'fetch_whole',
        args: { method: 'GET', url: 'data:,x', headers: [], body: null, cancelKey: 'contract-stopped' },
        error: 'requête annulée', kind: 'cancelled',
      },
      { service: 'http', operation: 'fetch_whole_cancel', args: {}, error: 'Argument manquant : « cancelKey ».', kind: 'argument' },
    ],
  },
  {
    name: 'a store handle that was never given out is refused',
    calls: [
      {
        service: 'store',
        operation: 'get',
        args: { rid: 987654, key: 'k' },
        error: 'Aucun fichier de données n’est ouvert sous le numéro 987654.', kind: 'argument',
      },
    ],
  },
  {
    name: 'a store name that leaves the data folder is refused',
    calls: [
      {
        service: 'store',
        operation: 'load',
        args: { path: '../dehors.json' },
        error: 'Nom de fichier refusé : « ../dehors.json ». Seul un nom de fichier simple du dossier des données est accepté.', kind: 'refused',
      },
    ],
  },
];

/** Runs one case through `call`; gives the differences from the table, none when the side keeps the contract. */
export async function runContractCase(
  contractCase: ContractCase,
  call: (service: string, operation: string, args: Record<string, unknown>) => Promise<CallOutcome>,
): Promise<string[]> {
  const answers: unknown[] = [];
  const differences: string[] = [];
  for (const [index, step] of contractCase.calls.entries()) {
    const args = typeof step.args === 'function' ? step.args(answers) : (step.args ?? {});
    const outcome = await call(step.service, step.operation, args);
    const where = `call ${index + 1} (${step.service}|${step.operation})`;
    if (step.error !== undefined) {
      if (outcome.ok || outcome.error !== step.error || outcome.kind !== step.kind) differences.push(`${where}: ${JSON.stringify(outcome)}`);
      answers.push(undefined);
      continue;
    }
    if (!outcome.ok) {
      differences.push(`${where}: refused with ${JSON.stringify(outcome.error)}`);
      answers.push(undefined);
      continue;
    }
    const matches = step.answer === 'number' ? typeof outcome.value === 'number' : sameJson(outcome.value, step.answer);
    if (!matches) differences.push(`${where}: answered ${JSON.stringify(outcome.value)}`);
    answers.push(outcome.value);
  }
  return differences;
}

// Member order does not count; everything else does.
function sameJson(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((item, i) => sameJson(item, b[i]));
  }
  if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object') {
    const keysA = Object.keys(a).sort();
    const keysB = Object.keys(b).sort();
    return (
      sameJson(keysA, keysB) &&
      keysA.every((key) => sameJson((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]))
    );
  }
  return a === b;
}
