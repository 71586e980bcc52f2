// Create a Yarno account. With a hand-off from the service the screen waits for the e-mail
// confirmation itself (asking every 3 s for up to 15 min); without one the learner confirms by
// e-mail and then signs in.
import { useEffect, useRef, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import './commands';
import type { AccountConnection } from './commands';
import { CredentialFields } from './CredentialFields';
import { accountError, CLAIM_INTERVAL_MS, CLAIM_LIMIT_MS, REGISTRATION_LIMITS, utf8Bytes } from './limits';

export interface RegisterScreenProps {
  onConnected: (connection: AccountConnection) => void;
  onSignIn: () => void;
}

type Phase =
  | { kind: 'form' }
  | { kind: 'waiting'; email: string }
  | { kind: 'confirm-by-email'; email: string }
  | { kind: 'timed-out' };

export function RegisterScreen(props: RegisterScreenProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: 'form' });
  const [handoff, setHandoff] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const onConnected = useRef(props.onConnected);
  onConnected.current = props.onConnected;
  useEffect(() => first.current?.focus(), []);

  // Asks for the confirmed session until it comes, an error ends it, or 15 minutes pass.
  useEffect(() => {
    if (handoff === null) return;
    const started = Date.now();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      if (stopped) return;
      try {
        const connection = await invoke('claim_account', { handoff });
        if (stopped) return;
        if (connection?.connected) {
          stopped = true;
          onConnected.current(connection);
          return;
        }
      } catch (failure) {
        if (stopped) return;
        stopped = true;
        setHandoff(null);
        setPhase({ kind: 'form' });
        setError(accountError(failure, GENERIC_ERROR));
        return;
      }
      if (Date.now() - started + CLAIM_INTERVAL_MS > CLAIM_LIMIT_MS) {
        stopped = true;
        setHandoff(null);
        setPhase({ kind: 'timed-out' });
        return;
      }
      timer = setTimeout(ask, CLAIM_INTERVAL_MS);
    };
    void ask();
    return () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [handoff]);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const received = await invoke('register_account', { email, password });
      setPassword('');
      if (received) {
        setPhase({ kind: 'waiting', email });
        setHandoff(received);
      } else {
        setPhase({ kind: 'confirm-by-email', email });
      }
    } catch (failure) {
      setError(accountError(failure, GENERIC_ERROR));
    } finally {
      setBusy(false);
    }
  };

  if (phase.kind !== 'form') {
    return (
      <main class="account-screen">
        <section class="card account-card" aria-labelledby="register-title">
          <p class="brand">Yarno</p>
          <h1 id="register-title">{phase.kind === 'timed-out' ? 'Confirmation not received' : 'Confirm your email'}</h1>
          {phase.kind === 'waiting' && (
            <p class="status" role="status" data-testid="claim-waiting">
              We sent a confirmation link to <span class="account-email">{phase.email}</span>. Open it, and Yarno signs
              you in here by itself.
            </p>
          )}
          {phase.kind === 'confirm-by-email' && (
            <p class="status" role="status">
              We sent a confirmation link to <span class="account-email">{phase.email}</span>. Open it, then sign in
              with your email and password.
            </p>
          )}
          {phase.kind === 'timed-out' && (
            <p class="status" role="status">
              Yarno stopped waiting for the confirmation after 15 minutes. Once you have opened the link in the email,
              sign in with your email and password.
            </p>
          )}
          <div class="actions">
            <button type="button" class={phase.kind === 'waiting' ? 'link-button' : 'primary'} onClick={props.onSignIn}>
              Sign in
            </button>
          </div>
        </section>
      </main>
    );
  }

  const { email: emailLimit, password: passwordLimit } = REGISTRATION_LIMITS;
  return (
    <main class="account-screen">
      <form class="card account-card" onSubmit={submit} aria-labelledby="register-title" noValidate>
        <p class="brand">Yarno</p>
        <h1 id="register-title">Create account</h1>
        <CredentialFields
          idPrefix="register"
          email={email}
          password={password}
          onEmail={setEmail}
          onPassword={setPassword}
          passwordAutocomplete="new-password"
          emailRef={first}
          emailHint={`${emailLimit.min} to ${emailLimit.max} bytes.`}
          passwordHint={
            <>
              {passwordLimit.min} to {passwordLimit.max} bytes (now {utf8Bytes(password)}). Letters and digits take one
              byte each; accented letters, kana and kanji take two to four.
            </>
          }
        />
        {error && (
          <p class="error" role="alert" data-testid="register-error">
            {error}
          </p>
        )}
        <div class="actions">
          <button type="submit" class="primary" disabled={busy}>
            {busy ? 'Creating…' : 'Create account'}
          </button>
          <button type="button" class="link-button" onClick={props.onSignIn}>
            Sign in instead
          </button>
        </div>
      </form>
    </main>
  );
}
