// What the benchmarks read of running processes on Linux, from /proc.
import { readdirSync, readFileSync } from 'node:fs';

const clockTicks = 100; // USER_HZ, the unit of /proc/<pid>/stat times

function statFields(pid: number): string[] {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // Fields after the command name, which may hold spaces: [0] is the state.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

/** Every process's parent. */
export function parentsOfAll(): Map<number, number> {
  const parents = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), Number(statFields(Number(entry))[1]));
    } catch {
      // gone
    }
  }
  return parents;
}

/** `root` and every process under it. */
export function processTree(root: number, parents = parentsOfAll()): number[] {
  const inTree = (pid: number): boolean => {
    for (let p: number | undefined = pid; p !== undefined && p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter(inTree);
}

/** The processes' command names (the kernel's, up to 15 characters). */
export function nameOf(pid: number): string {
  try {
    return /^Name:\s*(.*)$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? String(pid);
  } catch {
    return String(pid);
  }
}

function sumByName(pids: number[], amount: (pid: number) => number): Map<string, number> {
  const byName = new Map<string, number>();
  for (const pid of pids) {
    try {
      const name = nameOf(pid);
      byName.set(name, (byName.get(name) ?? 0) + amount(pid));
    } catch {
      // gone
    }
  }
  return byName;
}

/** Resident memory (KiB) of the processes, summed by command name. */
export function residentByName(pids: number[]): Map<string, number> {
  return sumByName(pids, (pid) => Number(/^VmRSS:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0));
}

/**
 * Proportional set size (KiB) of the processes, summed by command name: each
 * shared page counts for its share, so the libraries the program, its web and
 * network processes all map are counted once in the sum, not three times.
 */
export function proportionalByName(pids: number[]): Map<string, number> {
  return sumByName(pids, (pid) => Number(/^Pss:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0));
}

/** Processor time (user + system, ms) each process has used so far, by pid. */
export function cpuTimes(pids: number[]): Map<number, number> {
  const times = new Map<number, number>();
  for (const pid of pids) {
    try {
      const fields = statFields(pid);
      times.set(pid, ((Number(fields[11]) + Number(fields[12])) * 1000) / clockTicks);
    } catch {
      // gone
    }
  }
  return times;
}

/** The session that runs this benchmark (the furthest ancestor running `marker`), or this process. */
export function sessionRoot(marker: string): number {
  const parents = parentsOfAll();
  let root = process.pid;
  for (let p: number | undefined = process.pid; p !== undefined && p > 1; p = parents.get(p)) {
    try {
      if (readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(marker)) root = p;
    } catch {
      // gone
    }
  }
  return root;
}
