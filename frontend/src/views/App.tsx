import { useMemo } from 'preact/hooks';
import type { StartPreferences } from '../preferences/apply';
import { LivePreferences } from '../preferences/live';
import { findPage, PAGES } from '../shell/pages';
import { routeHref } from '../shell/routes';
import { useRoute } from '../shell/useRoute';
import { StudyCompanion } from '../episode_cards/StudyCompanion';

export function MainWindow({ preferences }: { preferences: StartPreferences }) {
  const live = useMemo(() => new LivePreferences(preferences), []);
  const first = PAGES.find((p) => p.nav)?.id ?? 'settings';
  const route = useRoute(first);
  const page = findPage(route.page);
  return (
    <div class="shell">
      <header class="topbar">
        <span class="brand">Yarno</span>
        <nav aria-label="Main">
          {PAGES.filter((p) => p.nav).map((p) => (
            <a
              key={p.id}
              class={p.id === page.section ? 'nav-link active' : 'nav-link'}
              href={routeHref(p.id)}
              aria-current={p.id === page.section ? 'page' : undefined}
            >
              {p.label}
            </a>
          ))}
        </nav>
      </header>
      <main class="content" key={`${page.id}/${route.parameter ?? ''}`}>
        {page.render({ parameter: route.parameter, preferences: live })}
      </main>
    </div>
  );
}

export function CompanionWindow() {
  return <StudyCompanion />;
}
