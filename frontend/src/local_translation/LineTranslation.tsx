// "Translate locally" for the line the companion is paused on: the English translation shows
// under the line; without a model, a note says where to install one.
import { useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { errorMessage } from './commands';
import './local_translation.css';
import { useTranslationStatus } from './useTranslationStatus';

type Translation = { kind: 'idle' } | { kind: 'busy' } | { kind: 'done'; text: string } | { kind: 'failed'; error: string };

export function LineTranslation(props: { cueToken: string }) {
  const [status] = useTranslationStatus();
  const [translation, setTranslation] = useState<Translation>({ kind: 'idle' });

  if (status.kind !== 'ready') return null;
  if (!status.status.modelAvailable) {
    return (
      <p class="secondary local-translation-note">
        To translate lines on this computer, install the model in Settings → Translation in the main window.
      </p>
    );
  }
  const translate = () => {
    setTranslation({ kind: 'busy' });
    invoke('translate_current_line_locally', { cueToken: props.cueToken }).then(
      (result) => setTranslation({ kind: 'done', text: result.translation }),
      (error) => setTranslation({ kind: 'failed', error: errorMessage(error, GENERIC_ERROR) }),
    );
  };
  return (
    <div class="local-translation">
      <button type="button" class="secondary-button" disabled={translation.kind === 'busy'} onClick={translate}>
        {translation.kind === 'busy' ? 'Translating…' : 'Translate locally'}
      </button>
      {translation.kind === 'done' && (
        <p class="line-translation" lang="en" aria-live="polite">
          {translation.text}
        </p>
      )}
      {translation.kind === 'failed' && (
        <p class="error" role="alert">
          {translation.error}
        </p>
      )}
    </div>
  );
}
