// Writes a museum-sized "data.json" built as the cold-start bench builds it
// (QUORVALE_BENCH_SCALE [50x100], QUORVALE_BENCH_OBJECTS [1]) to the path given.
import { writeFileSync } from 'node:fs';
import { buildCacheFile, scaleFromEnv } from '../coldstart/buildCache';

const target = process.argv[2];
if (!target) throw new Error('usage: writeCacheFile.ts <path>');
const cache = await buildCacheFile(scaleFromEnv('50x100'), (process.env.QUORVALE_BENCH_OBJECTS ?? '1') !== '0');
writeFileSync(target, cache.text);
console.log(`${cache.records} records, ${cache.objects} objects, ${(cache.text.length / 1048576).toFixed(1)} Mi characters`);
