// Values a colleague left on the server go through a save of their field the
// way the server holds them: qualified dates, escaped text, several values.
import { expect, it } from 'vitest';
import { applyWrite } from '../../../tools/sample-providence/writes';
import { findFiche } from '../../model/cache';
import { buildFormModel, type FormValue } from '../../model/formModel';
import { saveFicheFields } from '../../model/formWrites';
import { ensureFicheReady, loadFicheDetail } from '../../model/loading';
import { cacheListed, ficheIdsOnServer, useSampleServer } from './sampleSetup';

const ctx = useSampleServer();
let nextRecord = 0;

type Leaves = Record<string, FormValue>;
interface RoundTrip {
  /** Written through the server's own write, as another client would. */
  seed: Record<string, Record<string, unknown>[]>;
  /** Codes that get an extra value record with every sub-value empty, first. */
  emptyFirst?: string[];
  /** What the form shows on opening (leaves listed). */
  shown: Record<string, Leaves>;
  /** What the user sets before saving the field. */
  edit: Record<string, Leaves>;
  /** The server's values afterwards, in order (sub-values listed). */
  stored: Record<string, Record<string, unknown>[]>;
  /** What the form shows once saved (leaves listed). */
  after: Record<string, Leaves>;
}

const location = (index: number): number => ctx.server.data.lists.get(93)!.items[index]!.itemId;
const mark = (): number => ctx.server.data.lists.get(84)!.items[0]!.itemId;
const circa2009 = '2009.01010000001000000000/2009.12312359591000000000';
const after2020 = '2020.01010000000000000000/2000000000.12312359590000000000';

const cases: [string, () => RoundTrip][] = [
  ['circa date left as shown, another leaf changed', () => ({
    seed: { mention_localisation_precedent: [{ mention_localisation_prec_loc: location(0), mention_localisation_prec_date: 'vers 2009' }] },
    shown: { mention_localisation_precedent: { mention_localisation_prec_date: 'vers 2009' } },
    edit: { mention_localisation_precedent: { mention_localisation_prec_loc: location(1) } },
    stored: { mention_localisation_precedent: [{ mention_localisation_prec_loc: location(1), mention_localisation_prec_date: 'vers 2009', mention_localisation_prec_date_sort_: circa2009 }] },
    after: { mention_localisation_precedent: { mention_localisation_prec_loc: location(1), mention_localisation_prec_date: 'vers 2009' } },
  })],
  ['open end ("après") left as shown: no date check, kept', () => ({
    seed: { recol_suite_objet_photo_c: [{ recol_suite_objet_photo_p: 'Cliché du pied', recol_suite_photo_date: 'après 2020' }] },
    shown: { recol_suite_objet_photo_c: { recol_suite_photo_date: 'après 2020' } },
    edit: { recol_suite_objet_photo_c: { recol_suite_objet_photo_p: 'Cliché du pied et du socle' } },
    stored: { recol_suite_objet_photo_c: [{ recol_suite_objet_photo_p: 'Cliché du pied et du socle', recol_suite_photo_date: 'après 2020', recol_suite_photo_date_sort_: after2020 }] },
    after: { recol_suite_objet_photo_c: { recol_suite_photo_date: 'après 2020' } },
  })],
  ['"avant" left as shown', () => ({
    seed: { constatEtat: [{ remarques_etatActuel: 'Fente', constat_date: 'avant 1900' }] },
    shown: { constatEtat: { constat_date: 'avant 1900' } },
    edit: { constatEtat: { remarques_etatActuel: 'Fente au couvercle' } },
    stored: { constatEtat: [{ remarques_etatActuel: 'Fente au couvercle', constat_date: 'avant 1900', constat_date_sort_: '-2000000000.01010000000000000000/1900.12312359590000000000' }] },
    after: { constatEtat: { constat_date: 'avant 1900' } },
  })],
  ['plain date left as shown goes back as the server wrote it', () => ({
    seed: { constatEtat: [{ remarques_etatActuel: 'Fente', constat_date: '12/02/2018' }] },
    shown: { constatEtat: { constat_date: '12/02/2018' } },
    edit: { constatEtat: { remarques_etatActuel: 'Rayure' } },
    stored: { constatEtat: [{ remarques_etatActuel: 'Rayure', constat_date: '12 Février 2018' }] },
    after: { constatEtat: { constat_date: '12/02/2018' } },
  })],
  ['changed qualified date replaced by what was typed', () => ({
    seed: { mention_localisation_precedent: [{ mention_localisation_prec_loc: location(0), mention_localisation_prec_date: 'vers 2009' }] },
    shown: { mention_localisation_precedent: { mention_localisation_prec_date: 'vers 2009' } },
    edit: { mention_localisation_precedent: { mention_localisation_prec_date: '14/07/2010' } },
    stored: { mention_localisation_precedent: [{ mention_localisation_prec_loc: location(0), mention_localisation_prec_date: '14 Juillet 2010' }] },
    after: { mention_localisation_precedent: { mention_localisation_prec_date: '14/07/2010' } },
  })],
  ['escaped text shown as typed, saved again unchanged: escaped once', () => ({
    seed: { inscription_recolement: [{ inscription_reco: 'Cote < 1900 & à revoir' }] },
    shown: { inscription_recolement: { inscription_reco: 'Cote < 1900 & à revoir' } },
    edit: { inscription_recolement: { inscription_reco_marque: mark() } },
    stored: { inscription_recolement: [{ inscription_reco_marque: mark(), inscription_reco: 'Cote &lt; 1900 & à revoir' }] },
    after: { inscription_recolement: { inscription_reco: 'Cote < 1900 & à revoir' } },
  })],
  ['text with "<" typed: verified although stored escaped', () => ({
    seed: {},
    shown: { source_type: { source_type: '' } },
    edit: { source_type: { source_type: 'Cote < 1900 & à revoir' } },
    stored: { source_type: [{ source_type: 'Cote &lt; 1900 & à revoir' }] },
    after: { source_type: { source_type: 'Cote < 1900 & à revoir' } },
  })],
  ['location history: the others kept in place, the empty one dropped', () => ({
    seed: {
      mention_localisation: [
        { mention_localisation_loc: location(0), mention_localisation_date: '2009' },
        { mention_localisation_loc: location(1), mention_localisation_date: 'vers 2012' },
        { mention_localisation_date: '12/02/2018' },
      ],
    },
    emptyFirst: ['mention_localisation'],
    shown: { mention_localisation: { mention_localisation_loc: location(0), mention_localisation_date: '01/01/2009 - 31/12/2009' } },
    edit: { mention_localisation: { mention_localisation_loc: location(2) } },
    stored: {
      mention_localisation: [
        { mention_localisation_loc: location(2), mention_localisation_date: '2009' },
        { mention_localisation_loc: location(1), mention_localisation_date: 'vers 2012', mention_localisation_date_sort_: '2012.01010000001000000000/2012.12312359591000000000' },
        { mention_localisation_loc: null, mention_localisation_date: '12 Février 2018' },
      ],
    },
    after: { mention_localisation: { mention_localisation_loc: location(2) } },
  })],
];

it.each(cases)('%s', async (_name, make) => {
  const row = make();
  const id = ficheIdsOnServer(ctx)[nextRecord++]!;
  const occ = ctx.server.data.occurrences.get(id)!;
  expect(applyWrite(ctx.server.data, occ, { remove_attributes: Object.keys(row.seed), attributes: row.seed })).toEqual({ ok: true });
  for (const code of row.emptyFirst ?? []) {
    occ.attributes[code]!.unshift({ valueId: 1, locale: 'fr_FR', subs: { mention_localisation_loc: null, mention_localisation_date: '', mention_localisation_date_sort_: null } });
  }
  cacheListed(ctx, [id]);
  await loadFicheDetail(id);
  await ensureFicheReady(id);

  const model = buildFormModel(findFiche(id)!);
  for (const [code, leaves] of Object.entries(row.shown)) expect(model[code], code).toMatchObject(leaves);
  for (const [code, leaves] of Object.entries(row.edit)) Object.assign(model[code]!, leaves);
  await saveFicheFields(id, model, Object.keys(row.edit));

  for (const [code, values] of Object.entries(row.stored)) {
    expect(occ.attributes[code]!.map((value) => value.subs), code).toMatchObject(values);
  }
  const after = buildFormModel(findFiche(id)!);
  for (const [code, leaves] of Object.entries(row.after)) expect(after[code], code).toMatchObject(leaves);
});
