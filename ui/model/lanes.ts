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

/** An operation's lanes, all signed in with the same settings. */
export interface LanePool {
  readonly settings: ConnectionSettings;
  readonly width: number;
  /** Lane 0 to width - 1; lane 0 holds the session's own token, the others sign in when first used. */
  lane(index: number): Lane;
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
  return {
    settings: session.settings,
    width: lanes.length,
    lane: (index) => lanes[index]!,
  };
}

/**
 * Runs `work` for the indexes 0 to count - 1 over the pool's lanes, each lane
 * taking the next index when its work ends. A failure (a lane's sign-in
 * included) stops the starting of new work, lets the rest end, and is raised;
 * `stopped` answering true stops the starting of new work too.
 */
export async function runInLanes(
  pool: LanePool,
  count: number,
  work: (lane: Lane, index: number) => Promise<void>,
  stopped: () => boolean = () => false,
): Promise<void> {
  let next = 0;
  let failure: { error: unknown } | undefined;
  const drive = async (lane: Lane): Promise<void> => {
    try {
      await lane.ready();
    } catch (error) {
      failure ??= { error };
    }
    while (failure === undefined && !stopped() && next < count) {
      const index = next++;
      try {
        await work(lane, index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(pool.width, count) }, (_, index) => drive(pool.lane(index))));
  if (failure) throw failure.error;
}
