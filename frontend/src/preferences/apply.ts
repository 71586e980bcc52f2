import { invoke } from '../bridge/invoke';
import {
  type AppearancePreference,
  type EffectiveTheme,
  type ReadingFont,
  isAppearance,
  isReadingFont,
} from './values';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function applyAppearance(value: AppearancePreference, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', value);
}

export function applyReadingFont(value: ReadingFont, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-reading-font', value);
}

export function systemTheme(): EffectiveTheme {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches ? 'dark' : 'light';
}

export function effectiveTheme(value: AppearancePreference, system: EffectiveTheme = systemTheme()): EffectiveTheme {
  return value === 'auto' ? system : value;
}

// Calls back whenever the device switches between light and dark.
export function watchSystemTheme(onChange: (theme: EffectiveTheme) => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const listener = () => onChange(query.matches ? 'dark' : 'light');
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}

async function readOr<T>(read: () => Promise<unknown>, valid: (v: unknown) => v is T, fallback: T): Promise<T> {
  try {
    const value = await read();
    return valid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export interface StartPreferences {
  appearance: AppearancePreference;
  font: ReadingFont;
}

// The main window reads both preferences at once and applies them before its first view;
// a failed read or a value outside the set falls back to "auto" and "rounded".
export async function loadMainWindowPreferences(): Promise<StartPreferences> {
  const [appearance, font] = await Promise.all([
    readOr(() => invoke('get_appearance_preference', {}), isAppearance, 'auto' as AppearancePreference),
    readOr(() => invoke('get_reading_font', {}), isReadingFont, 'rounded' as ReadingFont),
  ]);
  applyAppearance(appearance);
  applyReadingFont(font);
  return { appearance, font };
}

// A study companion window is always dark and reads only the reading font.
export async function loadCompanionWindowPreferences(): Promise<ReadingFont> {
  applyAppearance('dark');
  const font = await readOr(() => invoke('get_reading_font', {}), isReadingFont, 'rounded' as ReadingFont);
  applyReadingFont(font);
  return font;
}
