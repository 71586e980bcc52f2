// Settings → AniList: which AniList account is connected, connecting one through the sign-in
// window, and disconnecting. Every change reads the connection again afterwards, so the tab
// never shows a state the back end did not report.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { LoadStatus } from '../shell/useLoad';
import type { AniListConnection } from './commands';
import { connectionErrorText, verificationText } from './messages';
import { ProgressSyncCard } from './ProgressSyncCard';
import './anilist.css';

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; connection: AniListConnection };
type Busy = 'connecting' | 'disconnecting' | null;
type Outcome = { kind: 'connected' } | { kind: 'disconnected' } | { kind: 'error'; error: string } | null;

function stateOf(connection: AniListConnection): 'disconnected' | 'connected' | 'unverified' {
  if (!connection.hasCredential) return 'disconnected';
  return connection.user ? 'connected' : 'unverified';
}

function ConnectionCard(props: {
  connection: AniListConnection;
  busy: Busy;
  outcome: Outcome;
  onConnect: () => void;
  onDisconnect: () => void;
}) {
  const { connection, busy, outcome } = props;
  const state = stateOf(connection);
  return (
    <div class="card">
      <p class="eyebrow">AniList</p>
      <h3>Your AniList account</h3>
      <p class="connection" data-state={state} data-testid="anilist-connection">
        <span class="connection-dot" aria-hidden="true" />
        <span class="status">
          {state === 'disconnected' && 'Not connected.'}
          {state === 'connected' && (
            <>
              Connected as <strong class="anilist-user">{connection.user?.name}</strong>
            </>
          )}
          {state === 'unverified' && 'Connected, but AniList could not confirm the account.'}
        </span>
      </p>
      {state === 'unverified' && connection.error && (
        <p class="secondary" data-testid="anilist-verification">
          {verificationText(connection.error)}
        </p>
      )}
      <div class="actions">
        {state === 'disconnected' ? (
          <button type="button" class="primary" disabled={busy !== null} onClick={props.onConnect}>
            {busy === 'connecting' ? 'Connecting…' : 'Connect AniList'}
          </button>
        ) : (
          <button type="button" class="quiet" disabled={busy !== null} onClick={props.onDisconnect}>
            {busy === 'disconnecting' ? 'Disconnecting…' : 'Disconnect'}
          </button>
        )}
        {busy === 'connecting' && (
          <span class="status" role="status">
            Finish signing in in the AniList window
          </span>
        )}
        {busy === null && outcome?.kind === 'connected' && (
          <span class="status" role="status">
            Connected.
          </span>
        )}
        {busy === null && outcome?.kind === 'disconnected' && (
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
        <li>Connecting opens a separate window where you sign in on AniList’s own site. Yarno never sees your password.</li>
        <li>Yarno keeps the AniList access in your desktop keyring, never in its own files.</li>
        <li>Disconnecting keeps your watch history in Yarno; progress not yet sent waits for your decision.</li>
      </ul>
    </div>
  );
}

export function AniListTab() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  const [busy, setBusy] = useState<Busy>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);

  useEffect(() => {
    let live = true;
    setLoad((current) => (current.kind === 'loaded' ? current : { kind: 'loading' }));
    invoke('get_anilist_connection', {}).then(
      (connection) => live && setLoad({ kind: 'loaded', connection }),
      (error) => live && setLoad({ kind: 'failed', error: connectionErrorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  const change = async (kind: 'connecting' | 'disconnecting') => {
    if (busy) return;
    setBusy(kind);
    setOutcome(null);
    try {
      const connection = await invoke(kind === 'connecting' ? 'connect_anilist' : 'disconnect_anilist', {});
      if (kind === 'disconnecting') setOutcome({ kind: 'disconnected' });
      else if (connection.hasCredential) setOutcome({ kind: 'connected' });
    } catch (error) {
      setOutcome({ kind: 'error', error: connectionErrorText(error) });
    } finally {
      setBusy(null);
      setAttempt((n) => n + 1);
    }
  };

  return (
    <section class="settings-tab anilist-tab" aria-labelledby="anilist-heading">
      <h2 id="anilist-heading">AniList</h2>
      <LoadStatus load={load} onRetry={() => setAttempt((n) => n + 1)} loadingText="Checking the AniList connection…" bare />
      {load.kind === 'loaded' && (
        <>
        <ConnectionCard
          connection={load.connection}
          busy={busy}
          outcome={outcome}
          onConnect={() => change('connecting')}
          onDisconnect={() => change('disconnecting')}
        />
        <ProgressSyncCard key={attempt} />
        </>
      )}
    </section>
  );
}
