// Where the learner's time went and how far they got: study time per activity for the chosen
// period (today, 7 days, 30 days, all time; days start at 00:00 UTC) with the episodes watched
// most, kanji and vocabulary progress, own cards, answers and the last WaniKani sync. One
// command answers every period; the page asks again after each study-time sync.
import { useState } from 'preact/hooks';
import { listen } from '../bridge/events';
import { invoke } from '../bridge/invoke';
import { LoadStatus, useLoad } from '../shell/useLoad';
import { HorizontalBars, StackedBar } from './charts';
import type { Statistics, StatisticsWindowName, SubjectCounts } from './commands';
import { accuracy, count, episodeLabel, formatDuration, localTime, subjectBands } from './format';
import './statistics.css';

export const PERIODS: { value: StatisticsWindowName; label: string; heading: string }[] = [
  { value: 'today', label: 'Today', heading: 'today' },
  { value: 'last7Days', label: '7 days', heading: 'in the last 7 days' },
  { value: 'last30Days', label: '30 days', heading: 'in the last 30 days' },
  { value: 'allTime', label: 'All time', heading: 'all time' },
];

export function StatisticsPage() {
  const { load, retry } = useLoad(() => invoke('get_statistics', {}), {
    refreshOn: (refresh) => listen('study-time-synced', refresh),
  });
  const [period, setPeriod] = useState<StatisticsWindowName>('today');

  return (
    <section class="statistics-page" aria-labelledby="statistics-heading">
      <h1 id="statistics-heading">Statistics</h1>
      <LoadStatus load={load} onRetry={retry} />
      {load.kind === 'loaded' && <Figures statistics={load.value} period={period} onPeriod={setPeriod} />}
    </section>
  );
}

function Figures(props: { statistics: Statistics; period: StatisticsWindowName; onPeriod: (p: StatisticsWindowName) => void }) {
  const { statistics } = props;
  const chosen = PERIODS.find((p) => p.value === props.period) ?? PERIODS[0];
  const figures = statistics.windows.find((w) => w.window === props.period);
  const studied = figures ? figures.yarnoCardsSeconds + figures.wanikaniSeconds + figures.immersionSeconds : 0;
  return (
    <>
      <div class="period-switch">
        <div class="filters" role="radiogroup" aria-label="Period">
          {PERIODS.map((p) => (
            <label key={p.value} class={props.period === p.value ? 'tab active' : 'tab'}>
              <input
                type="radio"
                name="statistics-period"
                value={p.value}
                checked={props.period === p.value}
                onChange={() => props.onPeriod(p.value)}
              />
              {p.label}
            </label>
          ))}
        </div>
        <p class="secondary utc-note">Days start at 00:00 UTC.</p>
      </div>

      <div class="card">
        <h2>Study time {chosen.heading}</h2>
        <p class="study-total" data-testid="study-total">
          {formatDuration(studied)}
        </p>
        {figures && (
          <StackedBar
            testId="study-time-chart"
            title={`Study time ${chosen.heading}`}
            parts={[
              { label: 'Own cards', value: figures.yarnoCardsSeconds, text: formatDuration(figures.yarnoCardsSeconds), tone: 1 },
              { label: 'WaniKani', value: figures.wanikaniSeconds, text: formatDuration(figures.wanikaniSeconds), tone: 2 },
              { label: 'Watching', value: figures.immersionSeconds, text: formatDuration(figures.immersionSeconds), tone: 3 },
            ]}
          />
        )}
        <h3>Most watched</h3>
        {figures && figures.animeEpisodes.length > 0 ? (
          <HorizontalBars
            testId="episodes-chart"
            title={`Episodes watched most ${chosen.heading}`}
            rows={figures.animeEpisodes.map((e, i) => ({
              key: `${i}`,
              label: `${e.seriesTitle} · ${episodeLabel(e)}`,
              detail: e.episodeTitle,
              lang: 'ja',
              value: e.seconds,
              text: formatDuration(e.seconds),
            }))}
          />
        ) : (
          <p class="secondary">No episodes watched {chosen.heading}.</p>
        )}
      </div>

      <div class="card">
        <h2>WaniKani progress</h2>
        <SubjectProgress title="Kanji" counts={statistics.kanji} testId="kanji-chart" />
        <SubjectProgress title="Vocabulary" counts={statistics.vocabulary} testId="vocabulary-chart" />
      </div>

      <div class="card">
        <h2>Totals</h2>
        <dl class="totals">
          <dt>Own cards</dt>
          <dd data-testid="own-cards">
            {count(statistics.ownCardsKnown)} known of {count(statistics.ownCardsTotal)}
          </dd>
          <dt>Answers</dt>
          <dd data-testid="answers">
            {count(statistics.reviews)} · {accuracy(statistics.correct, statistics.reviews)}
          </dd>
          <dt>Last WaniKani sync</dt>
          <dd data-testid="last-sync">{localTime(statistics.syncedAt)}</dd>
        </dl>
      </div>
    </>
  );
}

function SubjectProgress(props: { title: string; counts: SubjectCounts; testId: string }) {
  const bands = subjectBands(props.counts);
  return (
    <div class="subject-progress">
      <h3>
        {props.title} <span class="secondary">{count(props.counts.known)} known of {count(props.counts.total)}</span>
      </h3>
      {props.counts.total === 0 ? (
        <p class="secondary">No {props.title.toLowerCase()} synced yet.</p>
      ) : (
        <StackedBar
          testId={props.testId}
          title={props.title}
          parts={[
            { label: 'Burned', value: bands.burned, text: count(bands.burned), tone: 4 },
            { label: 'Known', value: bands.known, text: count(bands.known), tone: 1 },
            { label: 'In progress', value: bands.inProgress, text: count(bands.inProgress), tone: 2 },
            { label: 'Not started', value: bands.notStarted, text: count(bands.notStarted), tone: 3 },
          ]}
        />
      )}
    </div>
  );
}
