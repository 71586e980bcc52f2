export const APPEARANCES = ['light', 'dark', 'auto'] as const;
export type AppearancePreference = (typeof APPEARANCES)[number];

export const READING_FONTS = ['rounded', 'gothic', 'mincho', 'handwriting'] as const;
export type ReadingFont = (typeof READING_FONTS)[number];

export type EffectiveTheme = 'light' | 'dark';

export function isAppearance(value: unknown): value is AppearancePreference {
  return typeof value === 'string' && (APPEARANCES as readonly string[]).includes(value);
}

export function isReadingFont(value: unknown): value is ReadingFont {
  return typeof value === 'string' && (READING_FONTS as readonly string[]).includes(value);
}
