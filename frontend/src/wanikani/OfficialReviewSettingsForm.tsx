// Settings → WaniKani → Official reviews: how many due items a review session takes, in which
// order, and whether reading questions offer the recorded pronunciation. The form always shows
// the record the last load or save answered.
import { useEffect, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { ChoiceGroup, type Choice } from '../views/ChoiceGroup';
import type { OfficialReviewOrdering, OfficialReviewSettings } from './commands';
import './commands';

export const MIN_BATCH = 1;
export const MAX_BATCH = 100;

const ORDERINGS: Choice<OfficialReviewOrdering>[] = [
  {
    value: 'available',
    label: 'In order of availability',
    explanation: 'Items that became due first come first; each item’s meaning questions come before its readings.',
  },
  {
    value: 'shuffled',
    label: 'Shuffled',
    explanation: 'Items and questions in a mixed order that stays the same for the whole session.',
  },
  {
    value: 'subjectType',
    label: 'By subject type',
    explanation: 'Radicals first, then kanji, then vocabulary, then kana-only vocabulary.',
  },
];

// The batch size as typed: a whole number from 1 to 100, or the hint that says why not.
export function readBatchSize(text: string): number | string {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return `Enter a whole number from ${MIN_BATCH} to ${MAX_BATCH}.`;
  const value = Number(trimmed);
  if (value < MIN_BATCH || value > MAX_BATCH) return `Enter a whole number from ${MIN_BATCH} to ${MAX_BATCH}.`;
  return value;
}

function Editor({ initial }: { initial: OfficialReviewSettings }) {
  const [batch, setBatch] = useState(String(initial.batchSize));
  const [ordering, setOrdering] = useState<OfficialReviewOrdering>(initial.ordering);
  const [audio, setAudio] = useState(initial.pronunciationAudioEnabled);
  const [problem, setProblem] = useState<string | undefined>();
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<'saved' | 'failed' | null>(null);

  const show = (stored: OfficialReviewSettings) => {
    setBatch(String(stored.batchSize));
    setOrdering(stored.ordering);
    setAudio(stored.pronunciationAudioEnabled);
  };

  const save = async (event: Event) => {
    event.preventDefault();
    if (saving) return;
    const size = readBatchSize(batch);
    setOutcome(null);
    if (typeof size === 'string') {
      setProblem(size);
      return;
    }
    setProblem(undefined);
    setSaving(true);
    try {
      show(await invoke('save_official_review_settings', {
        settings: { batchSize: size, ordering, pronunciationAudioEnabled: audio },
      }));
      setOutcome('saved');
    } catch {
      setOutcome('failed');
    } finally {
      setSaving(false);
    }
  };

  const changed = () => setOutcome(null);
  return (
    <form class="card official-review-settings" onSubmit={save} noValidate aria-labelledby="official-reviews-heading">
      <p class="eyebrow">WaniKani</p>
      <h3 id="official-reviews-heading">Official reviews</h3>
      <p class="secondary">How Yarno builds a session of your due WaniKani reviews.</p>
      <div class="field">
        <label for="official-batch-size">Items per session</label>
        <input
          id="official-batch-size"
          name="batchSize"
          type="text"
          inputMode="numeric"
          value={batch}
          aria-invalid={problem ? true : undefined}
          aria-describedby={`official-batch-size-hint${problem ? ' official-batch-size-error' : ''}`}
          onInput={(e) => {
            setBatch((e.currentTarget as HTMLInputElement).value);
            setProblem(undefined);
            changed();
          }}
        />
        <span class="field-hint" id="official-batch-size-hint">
          From {MIN_BATCH} to {MAX_BATCH} due items; each asks its meaning and, where it has one, its reading.
        </span>
        {problem && (
          <span class="field-error" id="official-batch-size-error" role="alert">
            {problem}
          </span>
        )}
      </div>
      <div class="field">
        <span class="choice-label" id="official-ordering-label">
          Order
        </span>
        <ChoiceGroup
          name="ordering"
          label="Order"
          choices={ORDERINGS}
          value={ordering}
          onChoose={(value) => {
            setOrdering(value);
            changed();
          }}
        />
      </div>
      <label class="field toggle">
        <input
          type="checkbox"
          name="pronunciationAudioEnabled"
          checked={audio}
          onChange={(e) => {
            setAudio((e.currentTarget as HTMLInputElement).checked);
            changed();
          }}
        />
        <span class="choice-label">Pronunciation audio</span>
        <span class="field-hint">After a reading question about a word, offer its recorded pronunciation.</span>
      </label>
      <div class="actions">
        <button type="submit" class="primary" disabled={saving}>
          {saving ? 'Saving…' : 'Save'}
        </button>
        {outcome === 'saved' && (
          <span class="status" role="status">
            Saved.
          </span>
        )}
      </div>
      {outcome === 'failed' && (
        <p class="error" role="alert">
          {GENERIC_ERROR}
        </p>
      )}
    </form>
  );
}

type Load = { kind: 'loading' } | { kind: 'failed' } | { kind: 'loaded'; settings: OfficialReviewSettings };

export function OfficialReviewSettingsForm() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setLoad({ kind: 'loading' });
    invoke('get_official_review_settings', {}).then(
      (settings) => live && setLoad({ kind: 'loaded', settings }),
      () => live && setLoad({ kind: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  if (load.kind === 'loading') return <p class="secondary">Loading the official review settings…</p>;
  if (load.kind === 'failed')
    return (
      <div class="card">
        <h3>Official reviews</h3>
        <p class="error" role="alert">
          {GENERIC_ERROR}
        </p>
        <div class="actions">
          <button type="button" class="primary" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
        </div>
      </div>
    );
  return <Editor initial={load.settings} />;
}
