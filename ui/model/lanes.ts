// Requests sent side by side, each lane with a token of its own. A Providence
// that keeps its sessions in files (its default cache) kills a token that two
// requests use at once, and it stays dead: so no token ever carries two
// requests at the same time. A lane sends its requests one after the other.
import { isCaError } from '../client/caError';
import type { ConnectionSettings } from '../client/records';
import { signIn, type AuthToken } from '../client/webService';
import type { Session } from './settings';

/** Requests an operation sends side by side at most: as many lanes, as many sign-ins. */
export const laneLimit = 6;

/** One lane of requests: one token, one request at a time. */
export interface Lane {
  /** Signs the lane in when it has no token yet; a failure is raised. */
  ready(): Promise<void>;
  /**
   * Runs one read with the lane's token. A read answered 401 (the token died on
   * the server) signs the lane in again and runs once more before failing.
   */
  read<T>(send: (token: AuthToken) => Promise<T>): Promise<T>;
}

/** "background": work that waits until no other work of the pool is waiting. */
export type LanePriority = 'normal' | 'background';

/**
 * An operation's lanes, all signed in with the same settings: the first holds
 * the session's own token, the others sign in when first used.
 */
export interface LanePool {
  readonly settings: ConnectionSettings;
  /**
   * Runs `work` on the first lane free, works starting in the order given:
   * independent reads of one operation share the lanes this way. A lane never
   * carries two works at once; its reads sign it in when it has no token.
   */
  run<T>(work: (lane: Lane) => Promise<T>, priority?: LanePriority): Promise<T>;
}

function isDeadToken(error: unknown): boolean {
  return isCaError(error) && error.status === 401;
}

function openLane(settings: ConnectionSettings, first?: AuthToken): Lane {
  let token: Promise<AuthToken> | undefined = first === undefined ? undefined : Promise.resolve(first);
  const current = (): Promise<AuthToken> => {
    // A failed sign-in is not kept: the lane's next use tries again.
    token ??= signIn(settings).catch((error: unknown) => {
      token = undefined;
      throw error;
    });
    return token;
  };
  return {
    async ready() {
      await current();
    },
    async read(send) {
      const used = await current();
      try {
        return await send(used);
      } catch (error) {
        if (!isDeadToken(error)) throw error;
        token = undefined;
        return send(await current());
      }
    },
  };
}

/** The lanes of an operation that sends up to `width` requests at once. */
export function openLanePool(session: Session, width: number): LanePool {
  const lanes = Array.from({ length: Math.max(1, width) }, (_, index) => openLane(session.settings, index === 0 ? session.token : undefined));
  // Lanes free, lane 0 first (it is signed in already); works waiting for one, the background ones last.
  const free = lanes.map((_, index) => index);
  const waiting: Record<LanePriority, ((index: number) => void)[]> = { normal: [], background: [] };
  const release = (index: number): void => {
    const next = waiting.normal.shift() ?? waiting.background.shift();
    if (next) next(index);
    else free.push(index);
  };
  const take = (priority: LanePriority): Promise<number> => {
    const index = free.shift();
    return index === undefined ? new Promise((resolve) => waiting[priority].push(resolve)) : Promise.resolve(index);
  };
  return {
    settings: session.settings,
    async run(work, priority = 'normal') {
      const index = await take(priority);
      try {
        return await work(lanes[index]!);
      } finally {
        release(index);
      }
    },
  };
}

/**
 * Runs `work` for the indexes 0 to count - 1 over the pool's lanes, each lane
 * taking the next index when its work ends. A failure (a lane's sign-in
 * included) stops the starting of new work, lets the rest end, and is raised;
 * `stopped` answering true stops the starting of new work too. Background
 * work starts only when no other work of the pool waits for a lane.
 */
export async function runInLanes(
  pool: LanePool,
  count: number,
  work: (lane: Lane, index: number) => Promise<void>,
  stopped: () => boolean = () => false,
  priority: LanePriority = 'normal',
): Promise<void> {
  let failure: { error: unknown } | undefined;
  // The failure is noted before the lane goes to the next index, which then does not start.
  const runs = Array.from({ length: count }, (_, index) =>
    pool.run(async (lane) => {
      if (failure !== undefined || stopped()) return;
      try {
        await lane.ready();
        await work(lane, index);
      } catch (error) {
        failure ??= { error };
      }
    }, priority),
  );
  await Promise.all(runs);
  if (failure) throw failure.error;
}
