import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BRIDGE_EVENT } from '../bridge/events';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import type { Statistics, StatisticsWindow } from './commands';
import { accuracy, episodeLabel, formatDuration, subjectBands } from './format';
import { StatisticsPage } from './StatisticsPage';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(() => render(null, container));

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<StatisticsPage />, container));
  await settle();
}

function window(name: StatisticsWindow['window'], over: Partial<StatisticsWindow> = {}): StatisticsWindow {
  return { window: name, wanikaniSeconds: 0, yarnoCardsSeconds: 0, immersionSeconds: 0, animeEpisodes: [], ...over };
}

const FRIEREN_10 = {
  seriesTitle: 'Sousou no Frieren',
  episodeTitle: '[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]',
  seasonNumber: 1,
  episodeNumber: '10',
  episodeKind: 'regular' as const,
  seconds: 1_420,
};

function statistics(over: Partial<Statistics> = {}): Statistics {
  return {
    windows: [
      window('today', { yarnoCardsSeconds: 754, wanikaniSeconds: 1_800, immersionSeconds: 3_900, animeEpisodes: [FRIEREN_10] }),
      window('last7Days', {
        yarnoCardsSeconds: 7_200,
        wanikaniSeconds: 9_000,
        immersionSeconds: 20_000,
        animeEpisodes: [
          { ...FRIEREN_10, seconds: 5_400 },
          { seriesTitle: '<b>x</b>', episodeTitle: 'Oshi no Ko - 01', seasonNumber: 1, episodeNumber: '1', episodeKind: 'special', seconds: 600 },
        ],
      }),
      window('last30Days', { yarnoCardsSeconds: 30_000 }),
      window('allTime', { yarnoCardsSeconds: 360_000 }),
    ],
    kanji: { known: 420, inProgress: 40, burned: 120, total: 475 },
    vocabulary: { known: 0, inProgress: 0, burned: 0, total: 0 },
    ownCardsTotal: 120,
    ownCardsKnown: 34,
    reviews: 1_234,
    correct: 1_074,
    syncedAt: '2026-03-10T06:00:00+00:00',
    ...over,
  };
}

const text = (id: string) => container.querySelector(`[data-testid="${id}"]`)?.textContent;
const chartName = (id: string) => container.querySelector(`[data-testid="${id}"] svg`)?.getAttribute('aria-label');

describe('Statistics', () => {
  it("gives each chart's numbers as text beside it and as its accessible name", async () => {
    await show(new FakeBridge({ get_statistics: () => statistics() }));
    expect(text('study-total')).toBe('1 h 47 min');
    expect(chartName('study-time-chart')).toBe('Study time today: Own cards 12 min, WaniKani 30 min, Watching 1 h 05 min');
    expect(text('study-time-chart')).toContain('Watching 1 h 05 min');
    expect(chartName('kanji-chart')).toBe('Kanji: Burned 120, Known 300, In progress 40, Not started 15');
    expect(text('kanji-chart')).toContain('Not started 15');
    expect(container.textContent).toContain('No vocabulary synced yet.');
    const episode = container.querySelector('[data-testid="episodes-chart"] li')!;
    expect(episode.querySelector('svg')?.getAttribute('aria-label')).toBe('Sousou no Frieren · S1 E10: 23 min');
    expect(episode.textContent).toContain('[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]');
    // Catalogue titles are set in the reading font.
    expect([...episode.querySelectorAll('.bar-row-text [lang="ja"]')].map((e) => e.className)).toEqual([
      'bar-row-label',
      'bar-row-detail secondary',
    ]);
    expect(text('own-cards')).toBe('34 known of 120');
    expect(text('answers')).toBe('1,234 · 87 % correct');
    expect(text('last-sync')).not.toBe('never');
    expect(container.textContent).toContain('Days start at 00:00 UTC.');
  });

  it('switches the period without asking again, and shows outside texts literally', async () => {
    const bridge = new FakeBridge({ get_statistics: () => statistics() });
    await show(bridge);
    await act(async () => (container.querySelector('input[value="last7Days"]') as HTMLInputElement).click());
    await settle();
    expect(text('study-total')).toBe('10 h 03 min');
    expect(container.querySelector('h2')?.textContent).toBe('Study time in the last 7 days');
    const labels = Array.from(container.querySelectorAll('.bar-row-label')).map((e) => e.textContent);
    expect(labels).toEqual(['Sousou no Frieren · S1 E10', '<b>x</b> · S1 Special 1']);
    expect(container.querySelector('.bar-rows b')).toBeNull();
    await act(async () => (container.querySelector('input[value="allTime"]') as HTMLInputElement).click());
    await settle();
    expect(text('study-total')).toBe('100 h 00 min');
    expect(container.textContent).toContain('No episodes watched all time.');
    expect(bridge.calls).toHaveLength(1);
  });

  it('reloads after a study-time sync, and shows "—" and "never" before any answer or sync', async () => {
    let synced = false;
    const bridge = new FakeBridge({
      get_statistics: () => (synced ? statistics() : statistics({ reviews: 0, correct: 0, syncedAt: null })),
    });
    await show(bridge);
    expect(text('answers')).toBe('0 · —');
    expect(text('last-sync')).toBe('never');
    synced = true;
    await act(async () => {
      globalThis.window.dispatchEvent(new CustomEvent(BRIDGE_EVENT, { detail: { event: 'study-time-synced', payload: null } }));
    });
    await settle();
    expect(bridge.calls).toHaveLength(2);
    expect(text('answers')).toBe('1,234 · 87 % correct');
  });

  it('shows a failed load with a way to try again', async () => {
    let fail = true;
    await show(
      new FakeBridge({
        get_statistics: () => {
          if (fail) throw 'Yarno could not complete that local action.';
          return statistics();
        },
      }),
    );
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
    fail = false;
    await act(async () => (container.querySelector('.card .primary') as HTMLButtonElement).click());
    await settle();
    expect(text('study-total')).toBe('1 h 47 min');
  });
});

describe('statistics texts', () => {
  it('formats durations, episode labels, accuracy and bands', () => {
    const cases: [number, string][] = [
      [0, '0 min'],
      [0.9, '0 min'],
      [1, '1 s'],
      [59.9, '59 s'],
      [60, '1 min'],
      [3_599, '59 min'],
      [3_600, '1 h 00 min'],
      [3_900, '1 h 05 min'],
      [360_000, '100 h 00 min'],
      [4_000_000, '1,111 h 06 min'],
    ];
    expect(cases.map(([s]) => formatDuration(s))).toEqual(cases.map(([, t]) => t));
    expect(episodeLabel({ seasonNumber: 2, episodeNumber: '12.5', episodeKind: 'regular' })).toBe('S2 E12.5');
    expect(episodeLabel({ seasonNumber: 1, episodeNumber: '1', episodeKind: 'movie' })).toBe('Movie 1');
    expect([accuracy(0, 0), accuracy(1, 3), accuracy(3, 3)]).toEqual(['—', '33 % correct', '100 % correct']);
    expect(subjectBands({ known: 5, inProgress: 2, burned: 1, total: 10 })).toEqual({ burned: 1, known: 4, inProgress: 2, notStarted: 3 });
  });
});
