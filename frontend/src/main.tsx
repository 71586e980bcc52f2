import { render } from 'preact';
import './styles/fonts';
import './styles/theme.css';
import { loadCompanionWindowPreferences, loadMainWindowPreferences } from './preferences/apply';
import { CompanionWindow, MainWindow } from './views/App';

async function start(): Promise<void> {
  const root = document.getElementById('app');
  if (!root) return;
  const params = new URLSearchParams(window.location.search);
  if (params.get('window') === 'study-companion') {
    await loadCompanionWindowPreferences();
    render(<CompanionWindow />, root);
    return;
  }
  const preferences = await loadMainWindowPreferences();
  render(<MainWindow preferences={preferences} />, root);
}

void start();
