// The cached campaigns as the JSON text "data.json" holds, made a slice of time
// at a time. Pure: no host, no shared state (the persist-host benchmark runs it
// in the program's page as it is).
import type { Campaign } from './cache';

// A museum's cache is tens of megabytes: turned into text in one go and posted
// in one message it would hold the page for seconds. The records are turned
// into text one by one, the work yielding to the page every few milliseconds,
// and the text leaves in parts of a few hundred kilobytes, cut between records. The
// host joins the parts, reads the whole (it refuses text that is not JSON),
// then pretty-prints and writes the file atomically, off the page's thread.
const sliceMs = 20;
const partChars = 256 * 1024;

/** Lets the page run: the next task of its event loop. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function jsonText(value: unknown): string {
  // What JSON.stringify gives for an array element it cannot write.
  return JSON.stringify(value) ?? 'null';
}

/**
 * The JSON text of `campaigns`, in parts of about `partChars` characters;
 * `yieldToPage` is awaited whenever the work has held the page `sliceMs`.
 */
export async function campaignsTextParts(campaigns: readonly Campaign[], yieldToPage: () => Promise<void> = nextTask): Promise<string[]> {
  const parts: string[] = [];
  let pieces: string[] = [];
  let size = 0;
  const add = (text: string): void => {
    pieces.push(text);
    size += text.length;
    if (size >= partChars) {
      parts.push(pieces.join(''));
      pieces = [];
      size = 0;
    }
  };
  let sliceStart = performance.now();
  const pause = async (): Promise<void> => {
    if (performance.now() - sliceStart < sliceMs) return;
    await yieldToPage();
    sliceStart = performance.now();
  };
  add('[');
  for (let index = 0; index < campaigns.length; index++) {
    const campaign = campaigns[index] as unknown;
    if (index > 0) add(',');
    const fiches = (campaign as { fiches?: unknown } | null)?.fiches;
    if (campaign === null || typeof campaign !== 'object' || Array.isArray(campaign) || !Array.isArray(fiches)) {
      add(jsonText(campaign));
      await pause();
      continue;
    }
    const rest: Record<string, unknown> = { ...campaign };
    delete rest.fiches;
    const head = JSON.stringify(rest);
    add(head.length > 2 ? `${head.slice(0, -1)},"fiches":[` : '{"fiches":[');
    for (let f = 0; f < fiches.length; f++) {
      if (f > 0) add(',');
      add(jsonText(fiches[f]));
      await pause();
    }
    add(']}');
  }
  add(']');
  if (pieces.length > 0) parts.push(pieces.join(''));
  return parts;
}
