// Settings → Subtitle overlay: the colours mpv draws the words of a line in, by study state,
// and the colour of the readings above them, with a preview of one line. Saving restyles an
// overlay that is playing at once.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { DEFAULT_OVERLAY_STYLE, type SubtitleOverlayStyle } from './commands';
import { playerErrorText } from './format';
import './player.css';

type Key = keyof SubtitleOverlayStyle;

const FIELDS: { key: Key; label: string; hint: string }[] = [
  { key: 'knownColor', label: 'Known words', hint: 'Words you already know, drawn with a wide outline.' },
  { key: 'reviewColor', label: 'Words in review', hint: 'Words you are learning, drawn in bold.' },
  { key: 'unknownColor', label: 'New words', hint: 'Words you have not studied yet, underlined.' },
  { key: 'furiganaColor', label: 'Readings', hint: 'The reading shown above a new word written in kanji.' },
];

const HEX = /^#[0-9a-fA-F]{6}$/;

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded' };

// The sample line as the overlay draws it: known, then a particle, a new word with its
// reading, and a word in review.
export function OverlayPreview({ style }: { style: SubtitleOverlayStyle }) {
  return (
    <div class="overlay-preview" aria-label="Preview of a subtitle line">
      <div class="overlay-preview-line" lang="ja">
        <span class="overlay-word known" style={{ color: style.knownColor }}>
          猫
        </span>
        <span class="overlay-word">が</span>
        <ruby class="overlay-word unknown" style={{ color: style.unknownColor }}>
          大好
          <rt style={{ color: style.furiganaColor }}>だいす</rt>
        </ruby>
        <span class="overlay-word">き</span>
        <span class="overlay-word review" style={{ color: style.reviewColor }}>
          です
        </span>
      </div>
    </div>
  );
}

export function OverlayStyleTab() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [style, setStyle] = useState<SubtitleOverlayStyle>(DEFAULT_OVERLAY_STYLE);
  const [saved, setSaved] = useState<SubtitleOverlayStyle>(DEFAULT_OVERLAY_STYLE);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ kind: 'done' | 'error'; text: string } | null>(null);

  const read = async () => {
    setLoad({ kind: 'loading' });
    try {
      const stored = await invoke('get_subtitle_overlay_style', {});
      setStyle(stored);
      setSaved(stored);
      setLoad({ kind: 'loaded' });
    } catch (error) {
      setLoad({ kind: 'failed', error: playerErrorText(error) });
    }
  };
  useEffect(() => {
    void read();
  }, []);

  const invalid = FIELDS.filter((f) => !HEX.test(style[f.key]));
  const changed = FIELDS.some((f) => style[f.key].toLowerCase() !== saved[f.key].toLowerCase());

  const save = async (event: Event) => {
    event.preventDefault();
    if (saving || invalid.length > 0) return;
    setSaving(true);
    setOutcome(null);
    try {
      const stored = await invoke('save_subtitle_overlay_style', { style });
      setStyle(stored);
      setSaved(stored);
      setOutcome({ kind: 'done', text: 'Saved. A playing episode shows the new colours now.' });
    } catch (error) {
      setOutcome({ kind: 'error', text: playerErrorText(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <section class="settings-tab" aria-labelledby="overlay-heading">
      <h2 id="overlay-heading">Subtitle overlay</h2>
      {load.kind === 'loading' && <p class="secondary">Loading the overlay colours…</p>}
      {load.kind === 'failed' && (
        <article class="card">
          <p class="error" role="alert">
            {load.error}
          </p>
          <div class="actions">
            <button type="button" class="secondary-button" onClick={() => void read()}>
              Try again
            </button>
          </div>
        </article>
      )}
      {load.kind === 'loaded' && (
        <article class="card">
          <p class="eyebrow">While you watch</p>
          <h3>Colour the words of each line by how well you know them</h3>
          <OverlayPreview style={style} />
          <form class="overlay-colors" onSubmit={save} noValidate>
            {FIELDS.map((f) => {
              const bad = !HEX.test(style[f.key]);
              return (
                <div class="field overlay-color" key={f.key}>
                  <label for={`overlay-${f.key}`}>{f.label}</label>
                  <div class="overlay-color-inputs">
                    <input
                      type="color"
                      aria-label={`${f.label} colour picker`}
                      value={bad ? '#000000' : style[f.key].toLowerCase()}
                      onInput={(e) => setStyle({ ...style, [f.key]: (e.currentTarget as HTMLInputElement).value })}
                    />
                    <input
                      id={`overlay-${f.key}`}
                      type="text"
                      spellcheck={false}
                      maxLength={7}
                      value={style[f.key]}
                      aria-invalid={bad ? 'true' : 'false'}
                      aria-describedby={`overlay-${f.key}-hint`}
                      onInput={(e) => setStyle({ ...style, [f.key]: (e.currentTarget as HTMLInputElement).value.trim() })}
                    />
                  </div>
                  <span class="field-hint" id={`overlay-${f.key}-hint`}>
                    {bad ? 'Write the colour as # and six hexadecimal digits, like #3fbf9b.' : f.hint}
                  </span>
                </div>
              );
            })}
            <div class="actions">
              <button type="submit" class="primary" disabled={saving || invalid.length > 0 || !changed}>
                {saving ? 'Saving…' : 'Save colours'}
              </button>
              <button type="button" class="secondary-button" disabled={saving} onClick={() => setStyle(DEFAULT_OVERLAY_STYLE)}>
                Use the original colours
              </button>
            </div>
          </form>
          {outcome && (
            <p class={outcome.kind === 'error' ? 'error' : 'status'} role={outcome.kind === 'error' ? 'alert' : 'status'}>
              {outcome.text}
            </p>
          )}
        </article>
      )}
    </section>
  );
}
