import { useEffect, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { formFromParameters, readForm, type FsrsForm, type FsrsFormErrors, type FsrsSettings } from '../fsrs/form';

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; settings: FsrsSettings };

type TextKey = Exclude<keyof FsrsForm, 'enableFuzz' | 'enableShortTerm'>;
type FieldInfo =
  | { kind: 'text' | 'list'; id: TextKey; label: string; hint: string }
  | { kind: 'switch'; id: 'enableFuzz' | 'enableShortTerm'; label: string; hint: string };

// The fields in the order the page shows them.
const FIELDS: FieldInfo[] = [
  {
    kind: 'text',
    id: 'requestRetention',
    label: 'Desired retention',
    hint: 'The chance of remembering a card when it comes due, above 0 and at most 1 (0.9 means 90%).',
  },
  {
    kind: 'text',
    id: 'maximumInterval',
    label: 'Maximum interval (days)',
    hint: 'The longest time between two reviews, from 1 to 36,500 days.',
  },
  {
    kind: 'switch',
    id: 'enableShortTerm',
    label: 'Short-term steps',
    hint: 'Use the minute steps below for new, learning and relearning cards.',
  },
  {
    kind: 'text',
    id: 'learningStepsMinutes',
    label: 'Learning steps (minutes)',
    hint: 'Up to 32 steps, each longer than the one before, separated by commas. Leave empty for none.',
  },
  {
    kind: 'text',
    id: 'relearningStepsMinutes',
    label: 'Relearning steps (minutes)',
    hint: 'The same rules, for cards you forgot.',
  },
  {
    kind: 'switch',
    id: 'enableFuzz',
    label: 'Fuzz',
    hint: 'Spread review intervals of 3 days or more a little, so cards learned together don’t stay together.',
  },
  { kind: 'list', id: 'weights', label: 'Model weights', hint: 'The 21 FSRS-6 weights, separated by commas.' },
];

function errorText(error: unknown): string {
  return typeof error === 'string' && error !== '' ? error : GENERIC_ERROR;
}

function TextField(props: {
  id: keyof FsrsForm;
  label: string;
  hint: string;
  value: string;
  error?: string;
  multiline?: boolean;
  onInput: (value: string) => void;
}) {
  const describedBy = `fsrs-${props.id}-hint${props.error ? ` fsrs-${props.id}-error` : ''}`;
  const common = {
    id: `fsrs-${props.id}`,
    name: props.id,
    value: props.value,
    'aria-invalid': props.error ? true : undefined,
    'aria-describedby': describedBy,
    onInput: (e: Event) => props.onInput((e.currentTarget as HTMLInputElement).value),
  };
  return (
    <div class="field">
      <label for={`fsrs-${props.id}`}>{props.label}</label>
      {props.multiline ? <textarea rows={3} {...common} /> : <input type="text" inputMode="decimal" {...common} />}
      <span class="field-hint" id={`fsrs-${props.id}-hint`}>
        {props.hint}
      </span>
      {props.error && (
        <span class="field-error" id={`fsrs-${props.id}-error`}>
          {props.error}
        </span>
      )}
    </div>
  );
}

function SwitchField(props: { id: keyof FsrsForm; label: string; hint: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label class="field toggle">
      <input
        type="checkbox"
        name={props.id}
        checked={props.checked}
        onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).checked)}
      />
      <span class="choice-label">{props.label}</span>
      <span class="field-hint">{props.hint}</span>
    </label>
  );
}

function SettingsEditor({ initial }: { initial: FsrsSettings }) {
  const [settings, setSettings] = useState(initial);
  const [form, setForm] = useState<FsrsForm>(() => formFromParameters(initial.parameters));
  const [errors, setErrors] = useState<FsrsFormErrors>({});
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ saved: true } | { error: string } | null>(null);

  const edit = <K extends keyof FsrsForm>(key: K, value: FsrsForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setOutcome(null);
  };

  const save = async (event: Event) => {
    event.preventDefault();
    if (saving) return;
    const read = readForm(form);
    if ('errors' in read) {
      setErrors(read.errors);
      setOutcome(null);
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      const stored = await invoke('save_fsrs_settings', { parameters: read.parameters });
      setSettings(stored);
      setForm(formFromParameters(stored.parameters));
      setOutcome({ saved: true });
    } catch (error) {
      setOutcome({ error: errorText(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <form class="fsrs-form" onSubmit={save} noValidate>
      <article class="card">
        <p class="eyebrow">Reviews</p>
        <h3>How Yarno schedules your own cards</h3>
        <p class="secondary">A saved set applies from your next rating on; due dates already set stay as they are.</p>
        {FIELDS.map((f) =>
          f.kind === 'switch' ? (
            <SwitchField
              key={f.id}
              id={f.id}
              label={f.label}
              hint={f.hint}
              checked={form[f.id]}
              onChange={(v) => edit(f.id, v)}
            />
          ) : (
            <TextField
              key={f.id}
              id={f.id}
              label={f.label}
              hint={f.hint}
              value={form[f.id]}
              error={errors[f.id]}
              multiline={f.kind === 'list'}
              onInput={(v) => edit(f.id, v)}
            />
          ),
        )}
        <div class="actions">
          <button type="submit" class="primary" disabled={saving}>
            {saving ? 'Saving…' : 'Save'}
          </button>
          {outcome && 'saved' in outcome && (
            <span class="status" role="status">
              Saved.
            </span>
          )}
        </div>
        {outcome && 'error' in outcome && (
          <p class="error" role="alert">
            {outcome.error}
          </p>
        )}
      </article>
      <dl class="versions">
        <dt>Algorithm</dt>
        <dd data-testid="fsrs-algorithm-version">{settings.algorithmVersion}</dd>
        <dt>Parameter version</dt>
        <dd data-testid="fsrs-parameter-version">{settings.parameterVersion}</dd>
      </dl>
    </form>
  );
}

export function FsrsTab() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  useEffect(() => {
    let live = true;
    invoke('get_fsrs_settings', {}).then(
      (settings) => live && setLoad({ kind: 'loaded', settings }),
      (error) => live && setLoad({ kind: 'failed', error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section class="settings-tab" aria-labelledby="fsrs-heading">
      <h2 id="fsrs-heading">Review scheduling</h2>
      {load.kind === 'loading' && <p class="secondary">Loading…</p>}
      {load.kind === 'failed' && (
        <p class="error" role="alert">
          {load.error}
        </p>
      )}
      {load.kind === 'loaded' && <SettingsEditor initial={load.settings} />}
    </section>
  );
}
