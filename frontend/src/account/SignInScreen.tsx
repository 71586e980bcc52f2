// Sign in to the Yarno account with e-mail and password.
import { useEffect, useRef, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import './commands';
import type { AccountConnection } from './commands';
import { CredentialFields } from './CredentialFields';
import { accountError } from './limits';

export interface SignInScreenProps {
  // The sentence of a failed start-up check, shown with Try again.
  failure?: string;
  onRetry?: () => void;
  onConnected: (connection: AccountConnection) => void;
  onCreateAccount: () => void;
}

export function SignInScreen(props: SignInScreenProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const connection = await invoke('connect_account', { email, password });
      setPassword('');
      props.onConnected(connection);
    } catch (failure) {
      setError(accountError(failure, GENERIC_ERROR));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main class="account-screen">
      <form class="card account-card" onSubmit={submit} aria-labelledby="sign-in-title" noValidate>
        <p class="brand">Yarno</p>
        <h1 id="sign-in-title">Sign in</h1>
        <p class="secondary">Sign in to your Yarno account to keep your study time with you on every computer.</p>
        {props.failure && (
          <div class="account-failure" role="alert">
            <p class="error">{props.failure}</p>
            {props.onRetry && (
              <button type="button" class="secondary-button" onClick={props.onRetry}>
                Try again
              </button>
            )}
          </div>
        )}
        <CredentialFields
          idPrefix="sign-in"
          email={email}
          password={password}
          onEmail={setEmail}
          onPassword={setPassword}
          passwordAutocomplete="current-password"
          emailRef={first}
        />
        {error && (
          <p class="error" role="alert" data-testid="sign-in-error">
            {error}
          </p>
        )}
        <div class="actions">
          <button type="submit" class="primary" disabled={busy}>
            {busy ? 'Signing in…' : 'Sign in'}
          </button>
          <button type="button" class="link-button" onClick={props.onCreateAccount}>
            Create account
          </button>
        </div>
      </form>
    </main>
  );
}
