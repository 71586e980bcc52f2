// Settings → AniList → Progress sync: how watched episodes reach the AniList list. The choice
// shown is always the mode the back end answered, which may differ from the one clicked (a
// disconnect sets it back to "Ask first").
import { useEffect, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { ChoiceGroup, type Choice } from '../views/ChoiceGroup';
import type { AniListProgressSyncMode } from './commands';

const CHOICES: Choice<AniListProgressSyncMode>[] = [
  {
    value: 'askFirst',
    label: 'Ask first',
    explanation: 'Each watched episode waits on its episode page until you send or skip it.',
  },
  {
    value: 'automatic',
    label: 'Automatic',
    explanation: 'Watched episodes are sent in the background. Your list never moves backwards.',
  },
  { value: 'never', label: 'Never', explanation: 'Nothing is sent unless you send it from the episode page.' },
];

type Load = { kind: 'loading' } | { kind: 'failed' } | { kind: 'loaded'; mode: AniListProgressSyncMode };

export function ProgressSyncCard() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    invoke('get_anilist_progress_sync_mode', {}).then(
      (mode) => live && setLoad({ kind: 'loaded', mode }),
      () => live && setLoad({ kind: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  const choose = async (mode: AniListProgressSyncMode) => {
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      setLoad({ kind: 'loaded', mode: await invoke('save_anilist_progress_sync_mode', { mode }) });
    } catch {
      setError(`${GENERIC_ERROR} The progress sync choice was not changed.`);
      setAttempt((n) => n + 1);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div class="card" data-testid="anilist-progress-sync">
      <p class="eyebrow">AniList</p>
      <h3 id="anilist-progress-heading">Progress sync</h3>
      {load.kind === 'loading' && <p class="secondary">Reading the progress sync choice…</p>}
      {load.kind === 'failed' && (
        <div>
          <p class="error" role="alert">
            {GENERIC_ERROR}
          </p>
          <button type="button" class="quiet" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
        </div>
      )}
      {load.kind === 'loaded' && (
        <ChoiceGroup name="anilist-progress-sync" label="Progress sync" choices={CHOICES} value={load.mode} onChoose={choose} />
      )}
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
