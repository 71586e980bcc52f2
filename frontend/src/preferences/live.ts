// The main window's display preferences as they are now. They live above the pages and the
// settings tabs, so a view that is shown again offers the choices in force, not the ones read
// at start.
import { useLayoutEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { applyAppearance, applyReadingFont, type StartPreferences } from './apply';
import { OptimisticPreference } from './optimistic';
import type { AppearancePreference, ReadingFont } from './values';

export class LivePreferences {
  readonly appearance: OptimisticPreference<AppearancePreference>;
  readonly font: OptimisticPreference<ReadingFont>;
  private readonly listeners = new Set<() => void>();

  constructor(start: StartPreferences) {
    const changed = () => this.listeners.forEach((listener) => listener());
    this.appearance = new OptimisticPreference(
      start.appearance,
      (value) => applyAppearance(value),
      (preference) => invoke('save_appearance_preference', { preference }),
      changed,
    );
    this.font = new OptimisticPreference(
      start.font,
      (value) => applyReadingFont(value),
      (font) => invoke('save_reading_font', { font }),
      changed,
    );
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

// Renders the calling view again whenever a preference or its saving state changes.
export function useLivePreferences(live: LivePreferences) {
  const [, setVersion] = useState(0);
  // Subscribed as the view commits, so a choice made right after the first render is seen.
  useLayoutEffect(() => live.subscribe(() => setVersion((v) => v + 1)), [live]);
  return { theme: live.appearance.current, reading: live.font.current };
}
