// The page the app opens on: how many own cards are due, how many WaniKani reviews wait and
// how many answers were given today (since 00:00 UTC). It asks again whenever it is shown and
// whenever the window gets the focus back, so the figures follow reviews done meanwhile.
import type { ComponentChildren } from 'preact';
import { invoke } from '../bridge/invoke';
import { routeHref } from '../shell/routes';
import { LoadStatus, onWindowFocus, useLoad } from '../shell/useLoad';
import type { Dashboard } from './commands';
import './home.css';

export function HomePage() {
  // A refresh that fails keeps the figures already shown.
  const { load, retry } = useLoad(() => invoke('get_dashboard', {}), { refreshOn: onWindowFocus, keepShownOnError: true });

  return (
    <section class="home-page" aria-labelledby="home-heading">
      <h1 id="home-heading">Today</h1>
      <LoadStatus load={load} onRetry={retry} />
      {load.kind === 'loaded' && <Counters dashboard={load.value} />}
    </section>
  );
}

function Counters({ dashboard }: { dashboard: Dashboard }) {
  const nothingWaiting = dashboard.nativeDue === 0 && dashboard.officialDue === 0;
  return (
    <>
      <ul class="counters">
        <Counter
          testId="home-native-due"
          value={dashboard.nativeDue}
          label={dashboard.nativeDue === 1 ? 'own card due' : 'own cards due'}
          href={routeHref('review')}
          action="Review now"
        />
        <Counter
          testId="home-official-due"
          value={dashboard.officialDue}
          label={dashboard.officialDue === 1 ? 'WaniKani review waiting' : 'WaniKani reviews waiting'}
          href={routeHref('review')}
          action="Review now"
        />
        <Counter
          testId="home-reviewed-today"
          value={dashboard.reviewedToday}
          label={dashboard.reviewedToday === 1 ? 'answer today' : 'answers today'}
        />
      </ul>
      <p class="secondary utc-note">Days start at 00:00 UTC.</p>
      {nothingWaiting && (
        <div class="card home-empty">
          <h2>Nothing due right now</h2>
          <p class="secondary">
            Watch an episode from the <a href={routeHref('library')}>Library</a> and make cards from its lines, or
            browse what you study on the <a href={routeHref('cards')}>Cards</a> page.
          </p>
        </div>
      )}
    </>
  );
}

function Counter(props: { testId: string; value: number; label: string; href?: string; action?: string }) {
  const body: ComponentChildren = (
    <>
      <span class="counter-value" data-testid={props.testId}>
        {props.value.toLocaleString('en-US')}
      </span>
      <span class="counter-label">{props.label}</span>
      {props.href && props.value > 0 && <span class="counter-action">{props.action} →</span>}
    </>
  );
  return (
    <li class="counter">
      {props.href ? (
        <a class="counter-link" href={props.href}>
          {body}
        </a>
      ) : (
        <div class="counter-body">{body}</div>
      )}
    </li>
  );
}
