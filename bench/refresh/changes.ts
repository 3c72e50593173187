// Another registrar's day: a few check records changed on the sample server
// since the last refresh, spread over the campaigns.
import type { SampleServer } from '../../tools/sample-providence/server';

/** Changes a remark of `count` check records, evenly spaced among them all; `day` tells one day's texts from another's. */
export function changeRecordsOnServer(server: SampleServer, count: number, day = 1): void {
  const onServer = [...server.data.occurrences.values()].filter((o) => o.type === 'recolement');
  const step = Math.max(1, Math.floor(onServer.length / count));
  for (let n = 0; n < count && n * step < onServer.length; n++) {
    const record = onServer[n * step]!;
    record.attributes.remarques_etatActuel = [{ valueId: server.data.nextValueId++, locale: 'fr_FR', subs: { remarques_etatActuel: day === 1 ? `Revu ${n}` : `Revu ${n} (jour ${day})` } }];
    record.modifiedAt = Date.now();
  }
}
