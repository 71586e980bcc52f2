import type { StartPreferences } from '../preferences/apply';
import { Settings } from './Settings';

export function MainWindow({ preferences }: { preferences: StartPreferences }) {
  return (
    <div class="shell">
      <header class="topbar">
        <span class="brand">Yarno</span>
        <nav aria-label="Main">
          <a class="nav-link active" href="#settings" aria-current="page">
            Settings
          </a>
        </nav>
      </header>
      <main class="content">
        <Settings appearance={preferences.appearance} font={preferences.font} />
      </main>
    </div>
  );
}

export function CompanionWindow() {
  return <main class="companion" aria-label="Study companion" />;
}
