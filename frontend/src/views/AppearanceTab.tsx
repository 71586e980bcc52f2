import { useEffect, useState } from 'preact/hooks';
import { effectiveTheme, systemTheme, watchSystemTheme } from '../preferences/apply';
import { type LivePreferences, useLivePreferences } from '../preferences/live';
import { type AppearancePreference, type EffectiveTheme, type ReadingFont } from '../preferences/values';
import { ChoiceGroup } from './ChoiceGroup';

const APPEARANCE_CHOICES: { value: AppearancePreference; label: string }[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'auto', label: 'Auto' },
];

const FONT_CHOICES: { value: ReadingFont; label: string; explanation: string }[] = [
  { value: 'rounded', label: 'Rounded', explanation: 'Yarno’s soft rounded gothic. The original look.' },
  { value: 'gothic', label: 'Gothic', explanation: 'A neutral modern sans, close to most Japanese websites.' },
  { value: 'mincho', label: 'Mincho', explanation: 'Serifed strokes, like printed books and newspapers.' },
  { value: 'handwriting', label: 'Handwriting', explanation: 'Textbook brush shapes that match handwritten kanji.' },
];

function appearanceExplanation(value: AppearancePreference, system: EffectiveTheme): string {
  switch (value) {
    case 'light':
      return 'Always use Yarno’s bright paper theme.';
    case 'dark':
      return 'Always use Yarno’s evening paper theme.';
    case 'auto':
      return `Follow the device (currently ${system}).`;
  }
}

export interface AppearanceTabProps {
  preferences: LivePreferences;
}

export function AppearanceTab({ preferences }: AppearanceTabProps) {
  const [system, setSystem] = useState<EffectiveTheme>(systemTheme());
  useEffect(() => watchSystemTheme(setSystem), []);
  const { theme, reading } = useLivePreferences(preferences);
  const chooseTheme = (value: AppearancePreference) => preferences.appearance.choose(value);
  const chooseFont = (value: ReadingFont) => preferences.font.choose(value);

  return (
    <section class="settings-tab" aria-labelledby="appearance-heading">
      <h2 id="appearance-heading">Appearance</h2>

      <article class="card">
        <p class="eyebrow">Color theme</p>
        <h3>Choose how Yarno looks</h3>
        <p class="status" data-testid="effective-theme">
          Showing {effectiveTheme(theme.value, system)}
        </p>
        <p class="secondary">Light and Dark stay fixed. Auto follows this device and updates when its appearance changes.</p>
        <ChoiceGroup
          name="appearance"
          label="Appearance"
          choices={APPEARANCE_CHOICES.map((c) => ({ ...c, explanation: appearanceExplanation(c.value, system) }))}
          value={theme.value}
          onChoose={chooseTheme}
        />
        {theme.failed && (
          <p class="error" role="alert">
            Yarno couldn’t save that appearance. Your previous choice was restored.
          </p>
        )}
      </article>

      <article class="card">
        <p class="eyebrow">Japanese font</p>
        <h3>Choose how Japanese reads</h3>
        <p class="secondary">This applies to every Japanese word in Yarno, including review prompts and subtitles.</p>
        <ChoiceGroup
          name="reading-font"
          label="Japanese font"
          choices={FONT_CHOICES.map((c) => ({
            ...c,
            extra: (
              <span class="sample" lang="ja" data-font={c.value}>
                食べる
              </span>
            ),
          }))}
          value={reading.value}
          onChoose={chooseFont}
        />
        {reading.failed && (
          <p class="error" role="alert">
            Yarno couldn’t save that Japanese font. Your previous choice was restored.
          </p>
        )}
      </article>
    </section>
  );
}
