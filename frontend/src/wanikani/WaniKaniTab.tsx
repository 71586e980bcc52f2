// Settings → WaniKani: whether a token is saved, a field to save one, and a way to forget it;
// then how official review sessions are built.
// The token lives in the desktop keyring; saving it does not contact WaniKani.
import { useEffect, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { LoadStatus } from '../shell/useLoad';
import './commands';
import { OfficialReviewSettingsForm } from './OfficialReviewSettingsForm';
import { tokenProblem } from './token';
import './wanikani.css';

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; connected: boolean };
type Outcome = { kind: 'saved' } | { kind: 'disconnected' } | { kind: 'error'; error: string } | null;

function errorText(error: unknown): string {
  return typeof error === 'string' && error !== '' ? error : GENERIC_ERROR;
}

function Connection(props: { connected: boolean; onChange: (connected: boolean) => void }) {
  const [token, setToken] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState<'saving' | 'disconnecting' | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);

  const save = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const found = tokenProblem(token);
    setProblem(found);
    setOutcome(null);
    if (found) return;
    setBusy('saving');
    try {
      const connection = await invoke('save_wanikani_token', { token });
      props.onChange(connection.connected);
      setToken('');
      setOutcome({ kind: 'saved' });
    } catch (error) {
      setOutcome({ kind: 'error', error: errorText(error) });
    } finally {
      setBusy(null);
    }
  };

  const disconnect = async () => {
    if (busy) return;
    setBusy('disconnecting');
    setOutcome(null);
    setProblem(undefined);
    try {
      const connection = await invoke('disconnect_wanikani', {});
      props.onChange(connection.connected);
      setOutcome({ kind: 'disconnected' });
    } catch (error) {
      setOutcome({ kind: 'error', error: errorText(error) });
    } finally {
      setBusy(null);
    }
  };

  const describedBy = `wanikani-token-hint${problem ? ' wanikani-token-error' : ''}`;
  return (
    <form class="card" onSubmit={save} noValidate>
      <p class="eyebrow">WaniKani</p>
      <h3>Your WaniKani connection</h3>
      <p class="connection" data-connected={props.connected ? 'true' : 'false'} data-testid="wanikani-connection">
        <span class="connection-dot" aria-hidden="true" />
        <span class="status">
          {props.connected ? 'Connected: a WaniKani token is saved.' : 'Not connected: no WaniKani token is saved.'}
        </span>
      </p>
      <div class="field">
        <label for="wanikani-token">{props.connected ? 'Replace the API token' : 'API token'}</label>
        <input
          id="wanikani-token"
          name="token"
          type="password"
          autocomplete="off"
          spellcheck={false}
          value={token}
          aria-invalid={problem ? true : undefined}
          aria-describedby={describedBy}
          onInput={(e) => {
            setToken((e.currentTarget as HTMLInputElement).value);
            setProblem(undefined);
            setOutcome(null);
          }}
        />
        <span class="field-hint" id="wanikani-token-hint">
          Create a personal access token on the WaniKani website under Settings → API Tokens and paste it here. It
          has 32 to 256 letters, digits and symbols, without spaces.
        </span>
        {problem && (
          <span class="field-error" id="wanikani-token-error" role="alert">
            {problem}
          </span>
        )}
      </div>
      <div class="actions">
        <button type="submit" class="primary" disabled={busy !== null}>
          {busy === 'saving' ? 'Saving…' : 'Save'}
        </button>
        {props.connected && (
          <button type="button" class="quiet" disabled={busy !== null} onClick={disconnect}>
            {busy === 'disconnecting' ? 'Disconnecting…' : 'Disconnect'}
          </button>
        )}
        {outcome?.kind === 'saved' && (
          <span class="status" role="status">
            Saved.
          </span>
        )}
        {outcome?.kind === 'disconnected' && (
          <span class="status" role="status">
            Disconnected.
          </span>
        )}
      </div>
      {outcome?.kind === 'error' && (
        <p class="error" role="alert">
          {outcome.error}
        </p>
      )}
      <ul class="notes secondary">
        <li>
          Saving the token does not contact WaniKani. If the token is wrong, you will find out at the next sync.
        </li>
        <li>Yarno keeps the token in your desktop keyring, never in its own files.</li>
        <li>Disconnecting forgets the token only: your synced WaniKani data stays in Yarno.</li>
      </ul>
    </form>
  );
}

export function WaniKaniTab() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setLoad({ kind: 'loading' });
    invoke('get_wanikani_connection', {}).then(
      (connection) => live && setLoad({ kind: 'loaded', connected: connection.connected }),
      (error) => live && setLoad({ kind: 'failed', error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  return (
    <section class="settings-tab wanikani-tab" aria-labelledby="wanikani-heading">
      <h2 id="wanikani-heading">WaniKani</h2>
      <LoadStatus load={load} onRetry={() => setAttempt((n) => n + 1)} loadingText="Checking the saved connection…" bare />
      {load.kind === 'loaded' && (
        <Connection connected={load.connected} onChange={(connected) => setLoad({ kind: 'loaded', connected })} />
      )}
      <OfficialReviewSettingsForm />
    </section>
  );
}
