// Settings → Translation: whether the Japanese-English model is installed, and its one-click
// install, which can take minutes on a slow connection.
import { useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { errorMessage } from './commands';
import './local_translation.css';
import { useTranslationStatus } from './useTranslationStatus';

export function TranslationTab() {
  const [status, setStatus] = useTranslationStatus();
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const install = () => {
    setInstalling(true);
    setError(null);
    invoke('install_local_translation_model', {}).then(
      (next) => {
        setInstalling(false);
        setStatus(next);
      },
      (failure) => {
        setInstalling(false);
        setError(errorMessage(failure, GENERIC_ERROR));
      },
    );
  };

  return (
    <section class="settings-tab translation-tab" aria-label="Translation">
      <h2>Translation</h2>
      <p class="secondary">
        With a model installed, the study companion translates the line you paused on into English on this computer.
        Nothing is sent anywhere.
      </p>
      {status.kind === 'loading' && <p aria-busy="true">Checking the translation model…</p>}
      {status.kind === 'failed' && (
        <p class="error" role="alert">
          {errorMessage(status.error, GENERIC_ERROR)}
        </p>
      )}
      {status.kind === 'ready' && (
        <p class="translation-status">
          {status.status.modelAvailable ? 'The Japanese-English model is installed.' : 'No translation model is installed.'}
        </p>
      )}
      {status.kind === 'ready' && !status.status.modelAvailable && (
        <button type="button" class="primary" disabled={installing} aria-busy={installing ? 'true' : 'false'} onClick={install}>
          {installing && <span class="spinner" aria-hidden="true" />}
          {installing ? 'Installing…' : 'Install model'}
        </button>
      )}
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
