// Small pure helpers of the card browser: filtering, names, times.
import type { BrowseItem, BrowseSource, NativeDeck } from './commands';

export type SourceFilter = 'all' | BrowseSource;

// Cards of the chosen source (and deck, when one is chosen: subjects belong to none) whose
// characters, readings or meanings hold the search text (without regard to case).
export function filterItems(items: BrowseItem[], source: SourceFilter, search: string, deckId: string | null = null): BrowseItem[] {
  const needle = search.trim().toLowerCase();
  return items.filter((item) => {
    if (source !== 'all' && item.source !== source) return false;
    if (deckId !== null && item.deckId !== deckId) return false;
    if (needle === '') return true;
    return (
      item.characters.toLowerCase().includes(needle) ||
      item.readings.some((r) => r.toLowerCase().includes(needle)) ||
      item.meanings.some((m) => m.toLowerCase().includes(needle))
    );
  });
}

// Lower-cases ASCII letters only, as the deck names' uniqueness does.
export function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// The active deck that a new name would clash with, if any.
export function clashingDeck(decks: NativeDeck[], name: string): NativeDeck | undefined {
  const wanted = asciiLower(name.trim());
  return decks.find((d) => asciiLower(d.name) === wanted);
}

export function formatTime(text: string | null): string {
  if (!text) return '—';
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

// "Due now" for a time already passed, else the time.
export function formatDue(text: string | null, now: Date = new Date()): string {
  if (!text) return '—';
  const time = new Date(text);
  if (!Number.isNaN(time.getTime()) && time.getTime() <= now.getTime()) return 'Due now';
  return formatTime(text);
}

// m:ss or h:mm:ss of a cue start.
export function formatCue(ms: number): string {
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export function cardsWord(count: number): string {
  return count === 1 ? '1 card' : `${count.toLocaleString('en-US')} cards`;
}
