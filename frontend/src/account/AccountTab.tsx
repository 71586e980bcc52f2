// Settings → Account: the signed-in e-mail and Sign out. Signing out keeps the study time on
// this computer; it goes to the next account that signs in here.
import { useContext, useState } from 'preact/hooks';
import { GENERIC_ERROR } from '../bridge/invoke';
import { AccountContext } from './AccountContext';
import { accountError } from './limits';
import './account.css';

export function AccountTab() {
  const account = useContext(AccountContext);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!account) return null;

  const signOut = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await account.signOut();
    } catch (failure) {
      setError(accountError(failure, GENERIC_ERROR));
      setBusy(false);
    }
  };

  return (
    <section class="settings-tab" aria-labelledby="account-heading">
      <h2 id="account-heading">Account</h2>
      <article class="card account-tab">
        <p class="eyebrow">Yarno account</p>
        <h3>Signed in</h3>
        <p class="account-email" data-testid="account-email">
          {account.email ?? 'Signed in'}
        </p>
        <p class="secondary">
          Your study time is kept in step with this account on every computer you sign in on. Signing out keeps the time
          recorded here.
        </p>
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
        <div class="actions">
          <button type="button" class="secondary-button" disabled={busy} onClick={signOut}>
            {busy ? 'Signing out…' : 'Sign out'}
          </button>
        </div>
      </article>
    </section>
  );
}
