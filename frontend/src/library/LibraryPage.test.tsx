import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import type { EpisodeSummary } from './commands';
import { LibraryPage } from './LibraryPage';
import { detail, FRIEREN_1, FRIEREN_2, summary } from './testing';
import { freshContainer, settle } from '../testing/view';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(null, container));
  await act(async () => render(<LibraryPage />, container));
  await settle();
}

async function click(label: string) {
  const button = [...container.querySelectorAll('button')].find((b) => b.textContent === label);
  expect(button, label).toBeTruthy();
  await act(async () => button!.click());
  await settle();
}

const rows = () => [...container.querySelectorAll('.episode-row')] as HTMLAnchorElement[];
const alert = () => container.querySelector('[role="alert"]')?.textContent;
const status = () => container.querySelector('[role="status"]')?.textContent ?? '';

function stored(count: number): EpisodeSummary[] {
  return Array.from({ length: count }, (_, i) =>
    summary({ episodeId: `0190a3c2-7b4e-7cc1-8d2f-${String(i).padStart(12, '0')}`, title: `Dandadan - ${i + 1}`, animeLink: null }),
  );
}

describe('Library', () => {
  it('lists each episode with its title, anime, files and last opening, linking to its page', async () => {
    const moved = summary({
      episodeId: FRIEREN_2,
      title: 'Bocchi the Rock! - 03',
      mediaAvailable: false,
      subtitleReady: false,
      subtitleSourceAvailable: false,
      lastOpenedAt: null,
      animeLink: null,
    });
    await show(new FakeBridge({ list_episodes: () => [summary(), moved] }));
    const [first, second] = rows();
    expect(first.getAttribute('href')).toBe(`#episode/${FRIEREN_1}`);
    expect(first.querySelector('.episode-title')?.textContent).toBe('[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]');
    expect(first.querySelector('.episode-title')?.getAttribute('lang')).toBe('ja');
    expect(first.querySelector('.episode-series')?.textContent).toBe('葬送のフリーレン · Season 1 · Episode 1 · TV · 28 episodes');
    expect(first.querySelector('.episode-characters')?.textContent).toBe('フリーレン、フェルン、シュタルク');
    expect(first.querySelector('img.cover')?.getAttribute('src')).toContain('s4.anilist.co');
    expect(first.textContent).toContain('Subtitles ready');
    expect(first.textContent).toContain('Opened 2 Jun 2026');
    expect(first.textContent).not.toContain('Video missing');

    expect(second.textContent).toContain('No subtitles');
    expect(second.textContent).toContain('Video missing');
    expect(second.textContent).toContain('Never opened');
    expect(second.querySelector('img')).toBeNull();
    expect(second.querySelector('.cover-placeholder')?.textContent).toBe('B');
    expect(container.querySelector('[data-testid="library-count"]')?.textContent).toBe('2 of 24 episodes');
  });

  it('shows an empty library with its add buttons, and a failed load with a retry', async () => {
    await show(new FakeBridge({ list_episodes: () => [] }));
    expect(container.textContent).toContain('Your library is empty');
    expect(rows()).toHaveLength(0);

    let fail = true;
    await show(
      new FakeBridge({
        list_episodes: () => {
          if (fail) throw GENERIC_ERROR;
          return [summary()];
        },
      }),
    );
    expect(alert()).toBe(GENERIC_ERROR);
    fail = false;
    await click('Try again');
    expect(rows()).toHaveLength(1);
  });

  it('adds a chosen file and lists it; a cancelled panel changes nothing', async () => {
    let library: EpisodeSummary[] = [];
    let answer: 'cancel' | 'file' = 'cancel';
    const bridge = new FakeBridge({
      list_episodes: () => library,
      add_local_episode: () => {
        if (answer === 'cancel') return null;
        library = [summary()];
        return detail();
      },
    });
    await show(bridge);
    await click('Add video file');
    expect(bridge.calls.map((c) => c.name)).toEqual(['list_episodes', 'add_local_episode']);
    expect(status()).toBe('');

    answer = 'file';
    await click('Add video file');
    expect(status()).toContain('Added [SubsPlease] Sousou no Frieren - 01');
    expect(container.querySelector('[role="status"] a')?.getAttribute('href')).toBe(`#episode/${FRIEREN_1}`);
    expect(rows()).toHaveLength(1);
  });

  it('shows its own sentence for a refused file and reads the library again', async () => {
    const bridge = new FakeBridge({
      list_episodes: () => [],
      add_local_episode: () => {
        throw 'INVALID_MEDIA:Choose a supported local video file.';
      },
      add_local_episode_folder: () => {
        throw 'EPISODE_LIMIT:Your local episode library is full.';
      },
    });
    await show(bridge);
    await click('Add video file');
    expect(alert()).toBe('Choose a video file Yarno can play: mkv, mp4, m4v, webm, mov or avi.');
    await click('Add folder');
    expect(alert()).toBe('Your library is full: it holds 24 episodes at most.');
    expect(bridge.calls.filter((c) => c.name === 'list_episodes')).toHaveLength(3);
  });

  it('tells how many episodes a folder added and that the full library cut it', async () => {
    let library = stored(23);
    const bridge = new FakeBridge({
      list_episodes: () => library,
      add_local_episode_folder: () => {
        library = [...library, summary()];
        return { imported: 1, firstEpisode: detail() };
      },
    });
    await show(bridge);
    expect(container.querySelector('[data-testid="library-limit-cut"]')).toBeNull();
    await click('Add folder');
    expect(status()).toContain('Added 1 episode from the folder, starting with [SubsPlease] Sousou no Frieren - 01');
    expect(container.querySelector('[data-testid="library-limit-cut"]')?.textContent).toContain('full (24 of 24)');
    expect(container.querySelector('[data-testid="library-count"]')?.textContent).toBe('24 of 24 episodes');
  });

  it('keeps the buttons off while a panel is open', async () => {
    let release: (value: null) => void = () => {};
    const bridge = new FakeBridge({
      list_episodes: () => [],
      add_local_episode_folder: () => new Promise((resolve) => (release = resolve)),
    });
    await show(bridge);
    await click('Add folder');
    const buttons = [...container.querySelectorAll('.page-actions button')] as HTMLButtonElement[];
    expect(buttons.every((b) => b.disabled)).toBe(true);
    expect(container.querySelector('[data-testid=add-folder]')?.textContent).toBe('Adding…');
    await act(async () => release(null));
    await settle();
    expect(buttons.every((b) => !b.disabled)).toBe(true);
  });
});
