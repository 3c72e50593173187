// The lanes an operation's reads share: one work per lane at a time, in the
// order given, background work only once no other work waits.
import { describe, expect, it } from 'vitest';
import { openLanePool, runInLanes } from '../../model/lanes';

const session = { settings: { baseUrl: 'http://127.0.0.1:9/ca', username: 'u', password: 'p' }, token: { value: 't', root: 'service.php' as const } };

/** A work that ends when its `end` is called. */
function gate(): { done: Promise<void>; end: () => void } {
  let end!: () => void;
  const done = new Promise<void>((resolve) => (end = resolve));
  return { done, end };
}

describe('a pool of lanes', () => {
  it('starts the waiting works in the order given, the background ones once no other waits, one at a time per lane', async () => {
    const pool = openLanePool(session, 1);
    const started: string[] = [];
    let running = 0;
    const work = (name: string, until?: Promise<void>) => async () => {
      started.push(name);
      running++;
      expect(running).toBe(1);
      await until;
      running--;
    };
    const first = gate();
    const runs = [
      pool.run(work('first', first.done)),
      pool.run(work('list 1'), 'background'),
      pool.run(work('search')),
      pool.run(work('list 2'), 'background'),
      pool.run(work('read')),
    ];
    await Promise.resolve();
    expect(started).toEqual(['first']);
    first.end();
    await Promise.all(runs);
    expect(started).toEqual(['first', 'search', 'read', 'list 1', 'list 2']);
  });

  it('starts no further index once one has failed, and raises that failure', async () => {
    const pool = openLanePool(session, 1);
    const started: number[] = [];
    const outcome = runInLanes(pool, 4, async (_lane, index) => {
      started.push(index);
      if (index === 1) throw new Error('lecture en échec');
    });
    await expect(outcome).rejects.toThrow('lecture en échec');
    expect(started).toEqual([0, 1]);
  });
});
