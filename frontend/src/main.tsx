import { render } from 'preact';
import './styles/theme.css';
import { loadCompanionWindowPreferences, loadMainWindowPreferences } from './preferences/apply';
import { AccountGate } from './account/AccountGate';
import { CompanionWindow, MainWindow } from './views/App';
import { UpdateNotification } from './updates/UpdateNotification';

// The reading fonts' style sheet is large (one rule per subset and weight): it loads after
// the first view, whose text swaps to the web fonts as they arrive.
function loadFonts(): void {
  void import('./styles/fonts');
}

async function start(): Promise<void> {
  const root = document.getElementById('app');
  if (!root) return;
  const params = new URLSearchParams(window.location.search);
  if (params.get('window') === 'study-companion') {
    await loadCompanionWindowPreferences();
    render(<CompanionWindow />, root);
    loadFonts();
    return;
  }
  const preferences = await loadMainWindowPreferences();
  // The update notice also shows over the sign-in screen: an update may be what a failing
  // sign-in needs.
  render(
    <>
      <AccountGate>
        <MainWindow preferences={preferences} />
      </AccountGate>
      <UpdateNotification />
    </>,
    root,
  );
  loadFonts();
}

void start();
