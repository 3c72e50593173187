// The page's keyboard shortcuts: one listener on the window, installed once by
// the frame; the views and widgets shown offer what the keys act on. Keys typed
// into a text field stay there (only Ctrl+S, Ctrl+Entrée, Escape and Alt+arrows are taken from it), and
// a printable key typed with no text field focused goes to the search field, so
// that a barcode scanner typing a number then Enter opens the record anywhere.
import { onBeforeUnmount, onMounted } from 'vue';

/** What the shown views offer to the keys; a later offer of the same action wins while it is shown. */
export interface ShortcutTargets {
  /** Ctrl+S: saves the open form when it has changes. */
  save?: () => void;
  /** Ctrl+Entrée: saves the open form and, once saved, opens the next record to do. */
  saveAndNext?: () => void;
  /** Alt+→ and Alt+←: the next and previous record. */
  next?: () => void;
  previous?: () => void;
  /** Escape: closes what is shown over the view; answers whether it closed something. */
  close?: () => boolean;
  /** Focuses the search field; `typed` is the first character of a text typed elsewhere, "" for "/". */
  search?: (typed: string) => void;
}

const offers: ShortcutTargets[] = [];

/** Offers actions to the keys until the returned function withdraws them. */
function offerShortcutTargets(targets: ShortcutTargets): () => void {
  offers.push(targets);
  return () => {
    const at = offers.indexOf(targets);
    if (at >= 0) offers.splice(at, 1);
  };
}

/** Offers actions to the keys while the calling component is mounted. */
export function useShortcutTargets(targets: ShortcutTargets): void {
  let withdraw: (() => void) | undefined;
  onMounted(() => {
    withdraw = offerShortcutTargets(targets);
  });
  onBeforeUnmount(() => withdraw?.());
}

function latest<K extends keyof ShortcutTargets>(key: K): NonNullable<ShortcutTargets[K]> | undefined {
  for (let i = offers.length - 1; i >= 0; i--) {
    const action = offers[i]![key];
    if (action) return action as NonNullable<ShortcutTargets[K]>;
  }
  return undefined;
}

const nonTextInputs = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

/** Whether the element takes typed text (a select takes letters too, to pick an option). */
function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement) return !nonTextInputs.has(element.type);
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

// A dialog over the view (a photo, a confirmation) keeps the keys for itself.
function inDialog(element: Element | null): boolean {
  return element?.closest('[aria-modal="true"]') != null;
}

function isPrintable(event: KeyboardEvent): boolean {
  return [...event.key].length === 1 && event.key !== ' ' && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/** Handles one key press on the window. */
function handleShortcutKey(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.isComposing) return;
  const focused = document.activeElement;
  const inText = isTextField(focused);
  const key = event.key;

  // Never the engine's own save: the open form's instead, also from a text field.
  if ((event.ctrlKey || event.metaKey) && !event.altKey && key.toLowerCase() === 's') {
    event.preventDefault();
    latest('save')?.();
    return;
  }
  if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && key === 'Enter') {
    const action = latest('saveAndNext');
    if (action) {
      event.preventDefault();
      action();
    }
    return;
  }
  if (key === 'Escape') {
    for (let i = offers.length - 1; i >= 0; i--) {
      if (offers[i]!.close?.()) {
        event.preventDefault();
        return;
      }
    }
    return;
  }
  if (inDialog(focused)) return;
  // Alt+arrows mean nothing to a text field: a registrar moves on from the form's last field.
  if (event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && (key === 'ArrowRight' || key === 'ArrowLeft')) {
    const action = latest(key === 'ArrowRight' ? 'next' : 'previous');
    if (action) {
      event.preventDefault();
      action();
    }
    return;
  }
  if (inText) return;
  if (!isPrintable(event)) return;
  const search = latest('search');
  if (!search) return;
  event.preventDefault();
  search(key === '/' ? '' : key);
}

/** The window's shortcut listener, for the frame to install once. */
export function useShortcuts(): void {
  onMounted(() => window.addEventListener('keydown', handleShortcutKey));
  onBeforeUnmount(() => window.removeEventListener('keydown', handleShortcutKey));
}
