// Finding a record among a museum's cache, as the header bar's search and the
// campaign filter do it: a cache of 5,000 check records (50 campaigns of 100,
// each with its object's number and label) in the shared reactive state, then
//  - the index built once (after a change of the cache);
//  - one query against it, for several kinds of text (median and worst of the runs);
//  - the campaign filter's text over the largest campaign, and over one campaign holding every record.
// Target: a query answered in 50 ms or less.
// Usage: bench/search/run [--campaigns 50] [--records 100] [--runs 25]
import { performance } from 'node:perf_hooks';
import { loadavg } from 'node:os';
import { syncState, type Campaign, type Fiche } from '../../ui/model/cache';
import { filteredFiches, searchFiches } from '../../ui/model/search';

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const campaignCount = option('campaigns', 50);
const recordCount = option('records', 100);
const runs = option('runs', 25);
const targetMs = 50;

const words = ['Vase', 'Statuette', 'Épée', 'Fibule', 'Coupe', 'Lampe à huile', 'Portrait', 'Aiguière', 'Coffre', 'Médaille'];
const matters = ['en céramique', 'en bronze', 'en terre cuite', 'à décor incisé', 'en argent doré', 'sur toile'];

function record(c: number, r: number): Fiche {
  const n = c * recordCount + r;
  const label = `${words[n % words.length]} ${matters[n % matters.length]}`;
  return {
    id: 100 + n,
    idno: `REC.${2006 + (c % 20)}.${String(c).padStart(3, '0')}.${r + 1}`,
    label: `Récolement ${1900 + (n % 120)}.${c}.${r + 1} — ${label}`,
    detailLoaded: true,
    objectId: 5000 + n,
    objectLabel: label,
    attributes: { done: [{ done: n % 3 === 0 ? 'oui' : 'non' }], presence_bien: [{ presence_bien: n % 7 === 0 ? 'Non vu' : 'Vu' }] },
    object: { id: 5000 + n, idno: `${1900 + (n % 120)}.${c}.${r + 1}`, label, attributes: {}, media: [] },
  };
}

function campaign(c: number): Campaign {
  return {
    id: c + 1, idno: `CAMP.${c}`, label: `Campagne ${c + 1}`, decennal: '2016-2025', datesPrevisionnelles: '', datesEffectives: '',
    datePv: '', caracteristiques: '', moyens: '', champsCouverts: '', attributes: {},
    fiches: Array.from({ length: recordCount }, (_, r) => record(c, r)),
  };
}

syncState.campaigns = Array.from({ length: campaignCount }, (_, c) => campaign(c));
const total = campaignCount * recordCount;
const last = syncState.campaigns[campaignCount - 1]!.fiches[recordCount - 1]!;

// CPU time beside wall time: on a busy machine the wall time of the same work grows with the other processes' share.
function measure(run: () => unknown): { median: number; worst: number; cpu: number } {
  const times: number[] = [];
  const cpus: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const cpu0 = process.cpuUsage();
    run();
    const cpu = process.cpuUsage(cpu0);
    times.push(performance.now() - t);
    cpus.push((cpu.user + cpu.system) / 1000);
  }
  times.sort((a, b) => a - b);
  cpus.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)]!, worst: times[times.length - 1]!, cpu: cpus[Math.floor(cpus.length / 2)]! };
}

const verdict = (ms: number) => (ms <= targetMs ? 'within' : 'OVER');
const ms = (value: number) => `${value.toFixed(2)} ms`;

console.log(`cache: ${campaignCount} campaigns × ${recordCount} records = ${total} records; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

// The first query after a change of the cache builds the index.
function once<T>(run: () => T): { value: T; wall: number; cpu: number } {
  const t = performance.now();
  const cpu0 = process.cpuUsage();
  const value = run();
  const cpu = process.cpuUsage(cpu0);
  return { value, wall: performance.now() - t, cpu: (cpu.user + cpu.system) / 1000 };
}

// The page builds the index when idle after start; a search before that pays for it.
const first = once(() => searchFiches(last.idno));
console.log(`first query, index built: ${ms(first.wall)} (CPU ${ms(first.cpu)}; ${first.value.length} found) — done ahead when the page is idle`);

const queries: [string, string][] = [
  ['exact record number', last.idno],
  ['object number typed with spaces', ` ${last.object!.idno.split('.').join(' . ')} `],
  ['a word without accents', 'epee'],
  ['one character', 'v'],
  ['nothing matches', 'pendule de voyage'],
];
for (const [what, query] of queries) {
  let found = 0;
  const { median, worst, cpu } = measure(() => {
    found = searchFiches(query).length;
  });
  console.log(`query, ${what}: median ${ms(median)} (CPU ${ms(cpu)}), worst ${ms(worst)} (${found} found) — target ${targetMs} ms: ${verdict(median)}`);
}

// A change of an indexed text rebuilds the index at the next query.
syncState.campaigns[0]!.fiches[0]!.label = 'Renommée';
const rebuilt = once(() => searchFiches('renommee'));
console.log(`query after a label changed (its entry rebuilt): ${ms(rebuilt.wall)} (CPU ${ms(rebuilt.cpu)}) — target ${targetMs} ms: ${verdict(rebuilt.wall)}`);
// A refresh brings every record anew, with the same texts: normalised once already.
syncState.campaigns = syncState.campaigns.map((c) => ({ ...c, fiches: c.fiches.map((f) => ({ ...f })) }));
const refreshed = once(() => searchFiches(last.idno));
console.log(`query after a refresh replaced every record: ${ms(refreshed.wall)} (CPU ${ms(refreshed.cpu)}) — target ${targetMs} ms: ${verdict(refreshed.wall)}`);

const one = syncState.campaigns[0]!;
const { median: filterMedian, worst: filterWorst, cpu: filterCpu } = measure(() => filteredFiches(one, 'a-faire', 'vase'));
console.log(`campaign filter, ${one.fiches.length} records, "À faire" + text: median ${ms(filterMedian)} (CPU ${ms(filterCpu)}), worst ${ms(filterWorst)}`);
const everything: Campaign = { ...one, fiches: syncState.campaigns.flatMap((c) => c.fiches) };
const { median: bigMedian, worst: bigWorst, cpu: bigCpu } = measure(() => filteredFiches(everything, 'a-faire', 'vase'));
console.log(`campaign filter, one campaign of ${everything.fiches.length} records: median ${ms(bigMedian)} (CPU ${ms(bigCpu)}), worst ${ms(bigWorst)} — target ${targetMs} ms: ${verdict(bigMedian)}`);
