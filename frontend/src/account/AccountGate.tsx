// The sign-in gate around the main window: until the back end answers connected, only the
// Sign in and Create account screens show.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import { AccountContext, type SignedInAccount } from './AccountContext';
import type { AccountConnection } from './commands';
import { accountError } from './limits';
import { RegisterScreen } from './RegisterScreen';
import { SignInScreen } from './SignInScreen';
import './account.css';

type Gate =
  | { kind: 'checking' }
  | { kind: 'signed-out'; screen: 'sign-in' | 'register'; failure?: string }
  | { kind: 'connected'; email: string | null };

export function AccountGate({ children }: { children: ComponentChildren }) {
  const [gate, setGate] = useState<Gate>({ kind: 'checking' });

  const check = useCallback(async () => {
    setGate({ kind: 'checking' });
    try {
      const connection = await invoke('get_account_connection', {});
      setGate(
        connection.connected
          ? { kind: 'connected', email: connection.email }
          : { kind: 'signed-out', screen: 'sign-in' },
      );
    } catch (error) {
      setGate({ kind: 'signed-out', screen: 'sign-in', failure: accountError(error, GENERIC_ERROR) });
    }
  }, []);

  useEffect(() => {
    void check();
  }, [check]);

  const connected = useCallback((connection: AccountConnection) => {
    if (connection.connected) setGate({ kind: 'connected', email: connection.email });
  }, []);

  const account = useMemo<SignedInAccount | null>(() => {
    if (gate.kind !== 'connected') return null;
    return {
      email: gate.email,
      signOut: async () => {
        const connection = await invoke('disconnect_account', {});
        if (!connection.connected) setGate({ kind: 'signed-out', screen: 'sign-in' });
      },
    };
  }, [gate]);

  if (gate.kind === 'checking') {
    return (
      <main class="account-screen" aria-busy="true">
        <div class="card account-card">
          <p class="brand">Yarno</p>
          <p class="status" role="status">
            Checking your Yarno account…
          </p>
        </div>
      </main>
    );
  }
  if (gate.kind === 'signed-out') {
    return gate.screen === 'sign-in' ? (
      <SignInScreen
        failure={gate.failure}
        onRetry={gate.failure ? check : undefined}
        onConnected={connected}
        onCreateAccount={() => setGate({ kind: 'signed-out', screen: 'register' })}
      />
    ) : (
      <RegisterScreen onConnected={connected} onSignIn={() => setGate({ kind: 'signed-out', screen: 'sign-in' })} />
    );
  }
  return <AccountContext.Provider value={account}>{children}</AccountContext.Provider>;
}
