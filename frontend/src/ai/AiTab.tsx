// Settings → AI: whether the Codex CLI is found and signed in with ChatGPT, with what to do
// about it; the connection test, the sign-in (which can take minutes while the CLI's own
// browser sign-in runs) and the language of word explanations.
import './ai.css';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { ChoiceGroup } from '../views/ChoiceGroup';
import type { AiExplanationLanguage, OpenAiCliState } from './commands';
import { aiErrorSentence } from './errors';

const STATE_TEXT: Record<OpenAiCliState, { title: string; help: string }> = {
  connected: { title: 'Connected', help: 'The Codex CLI is signed in with ChatGPT. Explanations and translations run through it.' },
  notAuthenticated: {
    title: 'Not signed in',
    help: 'The Codex CLI is installed but not signed in with ChatGPT. Sign in to use AI help.',
  },
  missing: {
    title: 'Not found',
    help: 'Yarno couldn’t find the Codex CLI. Install it (the `codex` command), then check again.',
  },
};

type Busy = 'checking' | 'testing' | 'signing-in' | null;

export function AiTab() {
  const [state, setState] = useState<OpenAiCliState | null>(null);
  const [busy, setBusy] = useState<Busy>('checking');
  const [message, setMessage] = useState<{ kind: 'ok' | 'error'; text: string } | null>(null);
  const [language, setLanguage] = useState<AiExplanationLanguage | null>(null);

  async function run(kind: Exclude<Busy, null>, command: 'get_openai_cli_status' | 'test_openai_cli_connection' | 'connect_openai_cli') {
    setBusy(kind);
    setMessage(null);
    try {
      const status = await invoke(command, {});
      setState(status.state);
      if (kind === 'testing') setMessage({ kind: 'ok', text: 'The connection works.' });
      if (kind === 'signing-in' && status.state === 'connected') setMessage({ kind: 'ok', text: 'Signed in.' });
    } catch (error) {
      setMessage({ kind: 'error', text: aiErrorSentence(error) });
    } finally {
      setBusy(null);
    }
  }

  useEffect(() => {
    void run('checking', 'get_openai_cli_status');
    invoke('get_ai_explanation_language', {}).then(setLanguage, () => setLanguage('english'));
  }, []);

  async function chooseLanguage(next: AiExplanationLanguage) {
    const previous = language;
    setLanguage(next);
    try {
      setLanguage(await invoke('save_ai_explanation_language', { language: next }));
    } catch {
      setLanguage(previous);
      setMessage({ kind: 'error', text: 'Yarno could not save the explanation language.' });
    }
  }

  const text = state ? STATE_TEXT[state] : null;
  return (
    <section class="settings-panel ai-tab" aria-labelledby="ai-heading">
      <h2 id="ai-heading">AI help through the Codex CLI</h2>
      <p class="secondary">
        Yarno asks your own Codex CLI, signed in with ChatGPT, to explain words and translate lines. It runs locked down, and
        nothing is sent until its configuration has been checked.
      </p>
      <div class="ai-status" role="status" aria-live="polite" data-state={state ?? 'unknown'}>
        {busy === 'checking' && !state ? (
          <p aria-busy="true">Checking the Codex CLI…</p>
        ) : text ? (
          <>
            <p class="ai-status-title">{text.title}</p>
            <p class="secondary">{text.help}</p>
          </>
        ) : (
          <p class="secondary">The Codex CLI status is not known.</p>
        )}
      </div>
      <div class="button-row">
        <button type="button" class="secondary-button" disabled={busy !== null} onClick={() => void run('checking', 'get_openai_cli_status')}>
          Check again
        </button>
        <button type="button" class="secondary-button" disabled={busy !== null || state !== 'connected'} onClick={() => void run('testing', 'test_openai_cli_connection')}>
          {busy === 'testing' ? 'Testing…' : 'Test connection'}
        </button>
        {state !== 'connected' && (
          <button type="button" class="primary" disabled={busy !== null || state === 'missing'} onClick={() => void run('signing-in', 'connect_openai_cli')}>
            {busy === 'signing-in' ? 'Signing in…' : 'Sign in'}
          </button>
        )}
      </div>
      {busy === 'signing-in' && (
        <p class="secondary" aria-busy="true">
          Finish the sign-in in the window the Codex CLI opened. This can take a few minutes.
        </p>
      )}
      {message && (
        <p class={message.kind === 'ok' ? 'success' : 'error'} role={message.kind === 'ok' ? 'status' : 'alert'}>
          {message.text}
        </p>
      )}
      <h3>Explanation language</h3>
      {language && (
        <ChoiceGroup
          name="ai-language"
          label="Explanation language"
          value={language}
          choices={[
            { value: 'english', label: 'English', explanation: 'Explanations are written in English.' },
            { value: 'japanese', label: 'Japanese', explanation: 'Explanations are written in Japanese.' },
          ]}
          onChoose={(v) => void chooseLanguage(v)}
        />
      )}
    </section>
  );
}
