import { beforeEach, describe, expect, it } from 'vitest';
import { connectionSettings } from '../../model/settings';
import { findFiche, syncState } from '../../model/cache';
import { buildFormModel, formBaseOf, storedDoneStatus, type FormModel } from '../../model/formModel';
import { saveFicheFields, setDoneStatus } from '../../model/formWrites';
import { doneStatus } from '../../model/outbox';
import { loadFicheDetail, ensureFicheReady } from '../../model/loading';
import { clearLists, listOptions, yesNoPair } from '../../model/lists';
import { campaignStats } from '../../model/stats';
import { cacheListed, ficheIdsOnServer, useSampleServer } from './sampleSetup';

const ctx = useSampleServer();
let id: number;
let model: FormModel;

const serverValues = (code: string) => (ctx.server.data.occurrences.get(id)!.attributes[code] ?? []).map((v) => v.subs);
const requestKinds = () => ctx.server.requests.map((r) => r.kind);

// Each test works on a record of its own: the server's data lives for the whole file.
let nextRecord = 0;
beforeEach(async () => {
  id = ficheIdsOnServer(ctx)[nextRecord++]!;
  cacheListed(ctx, [id]);
  await loadFicheDetail(id);
  await ensureFicheReady(id);
  model = buildFormModel(findFiche(id)!);
  ctx.server.requests.length = 0;
});

const yes = (listId: number) => yesNoPair(listId)!.oui;

describe('saving the form', () => {
  it('writes every widget kind in one request and reads them back', async () => {
    const presence = listOptions(115).find((o) => o.idno === 'vu_deplace')!.id;
    const state = listOptions(81).find((o) => o.idno === 'moyen')!.id;
    model.identification_pb!.identification_pb = yes(108);
    model.presence_bien!.presence_bien = presence;
    model.recolement_date!.recolement_date = '12/03/2024';
    model.source_type!.source_type = 'Inventaire de 1995';
    model.constatEtat = { etat_global: state, remarques_etatActuel: 'Fente au couvercle', constat_date: '05/03/2024' };
    model.inscription_recolement!.inscription_reco = 'Étiquette « A »';
    const codes = ['identification_pb', 'presence_bien', 'recolement_date', 'source_type', 'constatEtat', 'inscription_recolement', 'domaine'];
    const saves = ctx.saves();

    await saveFicheFields(id, model, codes);

    // The record is read first, in the same sign-in, to compare with what the form was based on.
    expect(requestKinds()).toEqual(['login', 'itemEdit', 'put', 'itemEdit']);
    expect(ctx.saves()).toBe(saves + 1);
    const again = buildFormModel(findFiche(id)!);
    for (const code of codes.slice(0, -1)) expect(again[code]).toEqual(model[code]);
    expect(serverValues('presence_bien')).toEqual([{ presence_bien: presence }]);
    expect(serverValues('domaine')).not.toEqual([]); // read-only tab never written
  });

  it('clears an attribute whose leaves are all empty', async () => {
    model.constatEtat = { etat_global: '', remarques_etatActuel: '', constat_date: '' };
    await saveFicheFields(id, model, ['constatEtat']);
    expect(serverValues('constatEtat')).toEqual([]);
    expect(findFiche(id)!.editAttributes!.constatEtat).toBeUndefined();
  });

  it.each([
    ['a trimmed text', { alter: { codes: ['source_type'], how: 'trim' as const } }, 'Source'],
    ['a dropped value', { drop: ['remarques_etatActuel'] }, 'Remarques'],
    ['two dropped values', { drop: ['remarques_etatActuel', 'etat_global'] }, 'État global, Remarques'],
  ])('names the leaves the server did not store: %s', async (_name, fault, labels) => {
    ctx.server.faults.set('put', fault);
    model.source_type!.source_type = ' avec espaces ';
    model.constatEtat = { etat_global: listOptions(81)[0]!.id, remarques_etatActuel: 'Rayure', constat_date: '' };
    const saves = ctx.saves();
    await expect(saveFicheFields(id, model, ['source_type', 'constatEtat'])).rejects.toThrow(
      `Le serveur n'a pas enregistré : ${labels}. Modification refusée côté CollectiveAccess.`,
    );
    // What the server holds is cached and written all the same.
    expect(ctx.saves()).toBe(saves + 1);
    expect(buildFormModel(findFiche(id)!).source_type!.source_type).toBe(serverValues('source_type')[0]!.source_type);
  });

  it('verifies against its own read-back, whatever replaces the record during the cache write', async () => {
    const older = findFiche(id)!.editAttributes;
    // As a done mark's read-back taken before this write, landing meanwhile.
    ctx.host.beforeSave = () => {
      findFiche(id)!.editAttributes = older;
    };
    model.source_type!.source_type = 'Relu par la sauvegarde';
    await expect(saveFicheFields(id, model, ['source_type'])).resolves.toMatchObject({ written: ['source_type'], conflicts: [] });
  });

  it('never verifies dates', async () => {
    ctx.server.faults.set('put', { drop: ['recolement_date'] });
    model.recolement_date!.recolement_date = '01/02/2025';
    await expect(saveFicheFields(id, model, ['recolement_date'])).resolves.toMatchObject({ written: ['recolement_date'], conflicts: [] });
  });

  it('refuses an invalid date before sending anything', async () => {
    model.recolement_date!.recolement_date = 'pas une date';
    model.constatEtat!.constat_date = '31/02/2024';
    model.source_type!.source_type = 'x';
    const before = findFiche(id)!.editAttributes;
    await expect(saveFicheFields(id, model, ['source_type', 'recolement_date', 'constatEtat'])).rejects.toMatchObject({
      name: 'CaError',
      message: "Date invalide : Date du récolement (format attendu JJ/MM/AAAA), Date du constat (le 31/02/2024 n'existe pas).",
      faults: [
        { field: 'recolement_date', leaf: 'recolement_date', message: 'Date non reconnue : format attendu JJ/MM/AAAA.' },
        { field: 'constatEtat', leaf: 'constat_date', message: "Le 31/02/2024 n'existe pas." },
      ],
    });
    expect(ctx.server.requests).toEqual([]);
    expect(findFiche(id)!.editAttributes).toBe(before);
  });

  it('raises a refused sign-in unchanged and leaves the cache alone', async () => {
    connectionSettings.password = 'mauvais';
    const before = JSON.stringify(findFiche(id)!.editAttributes);
    const saves = ctx.saves();
    model.source_type!.source_type = 'y';
    await expect(saveFicheFields(id, model, ['source_type'])).rejects.toMatchObject({ message: 'Identifiants refusés (401).', status: 401 });
    expect(requestKinds()).toEqual(['login']);
    expect([JSON.stringify(findFiche(id)!.editAttributes), ctx.saves()]).toEqual([before, saves]);
  });

  it('after a refused write, caches what the server now holds and raises the refusal', async () => {
    expect(serverValues('constatEtat')).not.toEqual([]);
    ctx.server.faults.set('put', { refuse: ['Date invalide pour Date du constat'] });
    model.constatEtat!.remarques_etatActuel = 'Nouvelle remarque';
    const saves = ctx.saves();
    await expect(saveFicheFields(id, model, ['constatEtat'])).rejects.toThrow(
      `Écriture de l'occurrence ${id} refusée : Date invalide pour Date du constat.`,
    );
    expect(requestKinds()).toEqual(['login', 'itemEdit', 'put', 'itemEdit']);
    // The server removed the attribute before refusing: the cache must not keep the old values.
    expect(findFiche(id)!.editAttributes!.constatEtat).toBeUndefined();
    expect(ctx.saves()).toBe(saves + 1);
  });

  it('does not read back with a token the server refused', async () => {
    ctx.server.faults.set('put', { status: 401 });
    model.source_type!.source_type = 'z';
    await expect(saveFicheFields(id, model, ['source_type'])).rejects.toMatchObject({ status: 401 });
    expect(requestKinds()).toEqual(['login', 'itemEdit', 'put']);
  });

  it('sends nothing when no editable field changed, or for an unknown record', async () => {
    await saveFicheFields(id, model, ['domaine', 'inconnu']);
    await saveFicheFields(999999, model, ['source_type']);
    expect(ctx.server.requests).toEqual([]);
  });
});

describe('the done mark', () => {
  it('is refused when the done list is not cached, without any request', async () => {
    clearLists();
    await expect(setDoneStatus(id, 'oui')).rejects.toThrow('Liste « Récolement fait » indisponible — synchronisez d’abord.');
    expect(ctx.server.requests).toEqual([]);
  });

  it('keeps the shown value and the file when the server does not store it', async () => {
    const fiche = findFiche(id)!;
    const shown = JSON.stringify(fiche.attributes!.done);
    const file = ctx.host.readStoreFile('data.json');
    ctx.server.faults.set('put', { drop: ['done'] });
    await expect(setDoneStatus(id, doneStatus(fiche) === 'oui' ? 'non' : 'oui')).rejects.toThrow(
      'Le serveur n’a pas enregistré « Récolement fait ». Modification refusée côté CollectiveAccess.',
    );
    expect(JSON.stringify(fiche.attributes!.done)).toBe(shown);
    expect(ctx.host.readStoreFile('data.json')).toBe(file);
    expect(fiche.editAttributes!.done).toBeUndefined();
  });

  it('after a refused write, keeps what the server now holds, not the old mark', async () => {
    const fiche = findFiche(id)!;
    expect(fiche.editAttributes!.done).toBeDefined();
    ctx.server.faults.set('put', { refuse: ['refus'] });
    await expect(setDoneStatus(id, doneStatus(fiche) === 'oui' ? 'non' : 'oui')).rejects.toThrow(`Écriture de l'occurrence ${id} refusée : refus.`);
    expect(requestKinds()).toEqual(['login', 'itemEdit', 'put', 'itemEdit']);
    expect(fiche.editAttributes!.done).toBeUndefined();
  });

  it.each(['oui', 'non'] as const)('shows %s at once, in the statistics too', async (value) => {
    await setDoneStatus(id, value);
    const fiche = findFiche(id)!;
    expect(fiche.attributes!.done).toEqual([{ done: value }]);
    expect(doneStatus(fiche)).toBe(value);
    expect(campaignStats(syncState.campaigns[0]!).recoles).toBe(value === 'oui' ? 1 : 0);
    expect(serverValues('done')).toEqual([{ done: value === 'oui' ? yes(125) : yesNoPair(125)!.non }]);
    expect(JSON.parse(ctx.host.readStoreFile('data.json')!).campaigns[0].fiches[0].attributes.done).toEqual([{ done: value }]);
  });
});

describe('another registrar writing between the read and the save', () => {
  /** The server's Source, as a colleague's client would leave it. */
  function colleagueWrites(code: string, subs: Record<string, string | number>): void {
    ctx.server.data.occurrences.get(id)!.attributes[code] = [{ valueId: 800000 + id, locale: 'fr_FR', subs }];
  }
  const puts = () => requestKinds().filter((kind) => kind === 'put').length;

  it.each([
    ['unchanged on the server: written', undefined, 'write'],
    ['already holding the value saved: nothing written', 'Registre 1902', 'same'],
    ['changed to something else: a conflict, not written', 'Saisie d’un collègue', 'conflict'],
  ] as const)('a field %s', async (_case, colleague, verdict) => {
    const base = formBaseOf(findFiche(id)!.editAttributes);
    if (colleague !== undefined) colleagueWrites('source_type', { source_type: colleague });
    model.source_type!.source_type = 'Registre 1902';
    model.constatEtat!.remarques_etatActuel = 'Fente au pied';

    const outcome = await saveFicheFields(id, model, ['source_type', 'constatEtat'], base);

    expect(requestKinds().slice(0, 2)).toEqual(['login', 'itemEdit']);
    // The other field of the save goes through, verified.
    expect(outcome.written).toEqual(verdict === 'write' ? ['source_type', 'constatEtat'] : ['constatEtat']);
    expect(outcome.alreadyHeld).toEqual(verdict === 'same' ? ['source_type'] : []);
    expect(serverValues('constatEtat')[0]).toMatchObject({ remarques_etatActuel: 'Fente au pied' });
    expect(serverValues('source_type')).toEqual([{ source_type: colleague ?? 'Registre 1902' }]);
    if (verdict === 'conflict') {
      expect(outcome.conflicts).toEqual([
        { code: 'source_type', label: 'Source', server: 'Saisie d’un collègue', serverRecords: [expect.objectContaining({ source_type: 'Saisie d’un collègue' })] },
      ]);
    } else expect(outcome.conflicts).toEqual([]);
    expect(puts()).toBe(1);
  });

  it('writes nothing when every field is already there or in conflict, and caches what the server holds', async () => {
    const base = formBaseOf(findFiche(id)!.editAttributes);
    colleagueWrites('source_type', { source_type: 'Saisie d’un collègue' });
    model.source_type!.source_type = 'La mienne';
    const outcome = await saveFicheFields(id, model, ['source_type'], base);
    expect([outcome.written, outcome.conflicts.map((c) => c.code), puts()]).toEqual([[], ['source_type'], 0]);
    expect(buildFormModel(findFiche(id)!).source_type!.source_type).toBe('Saisie d’un collègue');
  });

  it('reports the fields it did not touch that changed on the server, and caches them', async () => {
    const base = formBaseOf(findFiche(id)!.editAttributes);
    colleagueWrites('recol_presence_inventaire_c', { recol_presence_inventaire: 'Absent du registre' });
    model.source_type!.source_type = 'Registre 1902';
    const outcome = await saveFicheFields(id, model, ['source_type'], base);
    expect(Object.keys(outcome.updated)).toEqual(['recol_presence_inventaire_c']);
    expect(buildFormModel(findFiche(id)!).recol_presence_inventaire_c!.recol_presence_inventaire).toBe('Absent du registre');
    expect(JSON.stringify(JSON.parse(ctx.host.readStoreFile('data.json')!).campaigns[0].fiches[0].editAttributes)).toContain('Absent du registre');
  });

  describe('the done mark', () => {
    const mark = (value: 'oui' | 'non') => (value === 'oui' ? yes(125) : yesNoPair(125)!.non);

    it.each([
      ['the server already holding the mark: nothing written, already done', 'oui', '', 'oui', { kind: 'already' }, 0],
      ['the other mark, set since it was read: a question, nothing written', 'non', '', 'oui', { kind: 'conflict', server: 'non' }, 0],
      ['the other mark, as it was read: written', 'non', 'non', 'oui', { kind: 'written' }, 1],
    ] as const)('%s', async (_case, onServer, seen, value, outcome, written) => {
      colleagueWrites('done', { done: mark(onServer) });
      await expect(setDoneStatus(id, value, seen)).resolves.toEqual(outcome);
      expect(puts()).toBe(written);
      const fiche = findFiche(id)!;
      // The cache follows the server either way.
      expect(storedDoneStatus(fiche)).toBe(written === 1 ? value : onServer);
      expect(doneStatus(fiche)).toBe(written === 1 ? value : onServer);
    });
  });
});
