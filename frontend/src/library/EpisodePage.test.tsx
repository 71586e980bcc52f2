import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import type { EpisodeDetail } from './commands';
import { EpisodePage } from './EpisodePage';
import { detail, FRIEREN_1, summary, vocabulary } from './testing';
import { freshContainer, settle } from '../testing/view';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge, id: string | null = FRIEREN_1) {
  bridge.install();
  await act(async () => render(null, container));
  await act(async () => render(<EpisodePage episodeId={id} />, container));
  await settle();
}

function button(label: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent === label);
  expect(found, label).toBeTruthy();
  return found as HTMLButtonElement;
}

async function click(label: string) {
  await act(async () => button(label).click());
  await settle();
}

const words = () => [...container.querySelectorAll('.word-text')].map((w) => w.textContent);
const range = () => container.querySelector('[data-testid="word-range"]')?.textContent;
const alert = () => container.querySelector('[role="alert"]')?.textContent;

describe('Episode page', () => {
  it('shows the episode, its anime and the first twelve words with the counts', async () => {
    const bridge = new FakeBridge({ get_episode_detail: () => detail() });
    await show(bridge);
    expect(bridge.calls).toEqual([{ name: 'get_episode_detail', args: { episodeId: FRIEREN_1 } }]);
    const heading = container.querySelector('h1')!;
    expect(heading.textContent).toBe('[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]');
    expect(document.activeElement).toBe(heading);
    expect(container.querySelector('#anime-heading')?.textContent).toBe('葬送のフリーレン');
    expect(container.textContent).toContain('Season 1 · Episode 1 · TV · 28 episodes');
    expect(words()).toHaveLength(12);
    expect(words()[0]).toBe('魔法');
    expect(container.querySelector('.word-text')?.getAttribute('lang')).toBe('ja');
    expect(container.querySelector('.vocabulary-counts')?.textContent).toContain('412');
    expect(range()).toBe('Words 1–12 of 15');
    expect(container.textContent).toContain('Character: フリーレン');
    expect(button('Previous').disabled).toBe(true);
  });

  it('pages through the words by offset and back', async () => {
    const bridge = new FakeBridge({
      get_episode_detail: () => detail(),
      get_episode_word_page: ({ wordOffset }) => vocabulary(wordOffset),
    });
    await show(bridge);
    await click('Next');
    expect(bridge.calls.at(-1)).toEqual({ name: 'get_episode_word_page', args: { episodeId: FRIEREN_1, wordOffset: 12 } });
    expect(range()).toBe('Words 13–15 of 15');
    expect(words()).toEqual(['ヒンメル', '流星', '墓']);
    expect(button('Next').disabled).toBe(true);
    await click('Previous');
    expect(bridge.calls.at(-1)?.args.wordOffset).toBe(0);
    expect(range()).toBe('Words 1–12 of 15');
  });

  it('keeps the page when a word page fails and says why', async () => {
    const bridge = new FakeBridge({
      get_episode_detail: () => detail(),
      get_episode_word_page: () => {
        throw GENERIC_ERROR;
      },
    });
    await show(bridge);
    await click('Next');
    expect(alert()).toBe(GENERIC_ERROR);
    expect(range()).toBe('Words 1–12 of 15');
  });

  it('explains an episode without subtitles and one whose video moved', async () => {
    const bare = summary({ subtitleReady: false, subtitleSourceAvailable: false, mediaAvailable: false, animeLink: null });
    await show(new FakeBridge({ get_episode_detail: () => ({ episode: bare, animeLink: null, vocabulary: null }) }));
    expect(container.textContent).toContain('This episode has no subtitles yet.');
    expect(container.textContent).toContain('Video missing');
    expect(container.querySelector('.anime-card')).toBeNull();
    expect(button('Find the moved video…')).toBeTruthy();
  });

  it('shows a failed or unknown episode with a way back', async () => {
    await show(new FakeBridge({ get_episode_detail: () => { throw 'INVALID_MEDIA:Choose a supported local video file.'; } }));
    expect(alert()).toBe('Choose a video file Yarno can play: mkv, mp4, m4v, webm, mov or avi.');
    expect(container.querySelector('.back-link')?.getAttribute('href')).toBe('#library');
    const bridge = new FakeBridge({});
    await show(bridge, null);
    expect(bridge.calls).toHaveLength(0);
    expect(alert()).toBeTruthy();
  });

  it('relinks a moved video with the answered page; a cancel keeps everything', async () => {
    const moved = detail({ episode: summary({ mediaAvailable: false }) });
    let answer: EpisodeDetail | null = null;
    const bridge = new FakeBridge({ get_episode_detail: () => moved, relink_episode_media: () => answer });
    await show(bridge);
    await click('Find the moved video…');
    expect(container.textContent).toContain('Video missing');
    answer = detail();
    await click('Find the moved video…');
    expect(container.textContent).toContain('Video found');
    expect(container.textContent).toContain('The episode now plays the chosen video.');
    expect(bridge.calls.filter((c) => c.name === 'get_episode_detail')).toHaveLength(1);
  });

  it('reads the page again after a failed change, since the change may be stored', async () => {
    let linked = true;
    const bridge = new FakeBridge({
      get_episode_detail: () => (linked ? detail() : detail({ animeLink: null, episode: summary({ animeLink: null }) })),
      unlink_episode_anime: () => {
        linked = false;
        throw GENERIC_ERROR;
      },
    });
    await show(bridge);
    await click('Unlink anime');
    expect(container.textContent).toContain('AniList progress that has not been sent for it will not be sent.');
    await click('Unlink');
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_episode_detail', 'unlink_episode_anime', 'get_episode_detail']);
    expect(alert()).toBe(GENERIC_ERROR);
    expect(container.querySelector('.anime-card')).toBeNull();
  });

  it('corrects the episode number with checked values', async () => {
    const bridge = new FakeBridge({
      get_episode_detail: () => detail(),
      update_episode_anime_link: ({ input }) => {
        const page = detail();
        page.animeLink = { ...page.animeLink!, seasonNumber: input.seasonNumber, episodeNumber: input.episodeNumber, episodeKind: input.episodeKind };
        return page;
      },
    });
    await show(bridge);
    await click('Correct episode number');
    const number = container.querySelector('#link-number') as HTMLInputElement;
    await act(async () => {
      number.value = '01';
      number.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click('Save');
    expect(alert()).toContain('without leading zeros');
    expect(bridge.calls.some((c) => c.name === 'update_episode_anime_link')).toBe(false);
    await act(async () => {
      number.value = '12.5';
      number.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const kind = container.querySelector('#link-kind') as HTMLSelectElement;
    await act(async () => {
      kind.value = 'special';
      kind.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await click('Save');
    expect(bridge.calls.at(-1)).toEqual({
      name: 'update_episode_anime_link',
      args: { input: { episodeId: FRIEREN_1, seasonNumber: 1, episodeNumber: '12.5', episodeKind: 'special' } },
    });
    expect(container.textContent).toContain('Season 1 · Special 12.5');
  });

  it('shows the AniList progress message of the link', async () => {
    const page = detail();
    page.animeLink!.progressSync = { outboxId: 'x', state: 'failed', message: 'AniList progress sync will retry later.', lastError: 'AniList unavailable' };
    await show(new FakeBridge({ get_episode_detail: () => page }));
    expect(container.querySelector('[data-testid="progress-sync"]')?.textContent).toBe(
      'AniList progress sync will retry later. (AniList unavailable)',
    );
  });

  it('marks watched, sends or skips the AniList progress and undoes, each replacing the page', async () => {
    const waiting = detail();
    waiting.animeLink!.completion = { completionId: 'c1', completedAt: '2026-06-02T21:00:00+00:00', completionReason: 'manual' };
    waiting.animeLink!.progressSync = {
      outboxId: 'o1',
      state: 'needsConfirmation',
      message: 'AniList progress is waiting for your choice.',
      lastError: null,
    };
    const synced = detail();
    synced.animeLink!.completion = waiting.animeLink!.completion;
    synced.animeLink!.progressSync = { outboxId: 'o1', state: 'synced', message: 'AniList progress is synced.', lastError: null };
    const bridge = new FakeBridge({
      get_episode_detail: () => detail(),
      mark_episode_watched: () => waiting,
      retry_episode_anilist_progress: () => synced,
      skip_episode_anilist_progress: () => synced,
      undo_last_episode_completion: () => detail(),
    });
    await show(bridge);
    expect([...container.querySelectorAll('.progress-actions button')].map((b) => b.textContent)).toEqual(['Mark watched']);
    await click('Mark watched');
    expect(container.querySelector('[data-testid="progress-sync"]')?.textContent).toBe('AniList progress is waiting for your choice.');
    expect(container.querySelector('[data-testid="completion"]')?.textContent).toContain('marked by hand');
    expect([...container.querySelectorAll('.progress-actions button')].map((b) => b.textContent)).toEqual([
      'Undo last completion',
      'Send to AniList now',
      'Skip',
    ]);
    await click('Send to AniList now');
    expect(container.querySelector('[data-testid="progress-sync"]')?.textContent).toBe('AniList progress is synced.');
    expect([...container.querySelectorAll('.progress-actions button')].map((b) => b.textContent)).toEqual(['Undo last completion']);
    await click('Undo last completion');
    expect(container.querySelector('[data-testid="progress-sync"]')).toBeNull();
    expect(bridge.calls.map((c) => c.name)).toEqual([
      'get_episode_detail',
      'mark_episode_watched',
      'retry_episode_anilist_progress',
      'undo_last_episode_completion',
    ]);
    expect(bridge.calls[2].args).toEqual({ episodeId: FRIEREN_1 });
  });

  it('shows a refused send by its sentence and reads the page again when the window comes back', async () => {
    const waiting = detail();
    waiting.animeLink!.completion = { completionId: 'c1', completedAt: '2026-06-02T21:00:00+00:00', completionReason: 'eof' };
    waiting.animeLink!.progressSync = { outboxId: 'o1', state: 'failed', message: 'AniList progress sync will retry later.', lastError: null };
    const bridge = new FakeBridge({
      get_episode_detail: () => waiting,
      retry_episode_anilist_progress: () => Promise.reject('ANILIST_AUTHORIZATION:AniList did not accept the saved connection.'),
    });
    await show(bridge);
    await click('Send to AniList now');
    expect(alert()).toBe('AniList did not accept the saved connection.');
    const reads = bridge.calls.filter((c) => c.name === 'get_episode_detail').length;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    // (Pages of earlier tests still listen too; at least this one read again.)
    expect(bridge.calls.filter((c) => c.name === 'get_episode_detail').length).toBeGreaterThan(reads);
  });

  it('pairs subtitles, then watches with the chosen auto-pause, and says why mpv failed', async () => {
    let paired = false;
    const bridge = new FakeBridge({
      get_episode_detail: () => detail({ episode: summary({ subtitleReady: paired, subtitleSourceAvailable: paired }) }),
      pair_episode_subtitles: () => {
        paired = true;
        return detail();
      },
      watch_episode_in_mpv: () => {
        throw 'MPV_UNAVAILABLE:Yarno could not find mpv on this device.';
      },
    });
    await show(bridge);
    expect(button('Watch').disabled).toBe(true);
    await click('Pair Japanese subtitles…');
    expect(container.textContent).toContain('The subtitles are paired with this episode.');
    expect(button('Watch').disabled).toBe(false);
    expect(button('Replace subtitles…')).toBeTruthy();
    const toggle = container.querySelector('.watch-actions input[type="checkbox"]') as HTMLInputElement;
    await act(async () => toggle.click());
    await click('Watch');
    expect(bridge.calls.find((c) => c.name === 'watch_episode_in_mpv')?.args).toEqual({ episodeId: FRIEREN_1, autoPause: false });
    expect(alert()).toContain('Install mpv');
  });

  it('offers to find moved subtitles, and a closed panel changes nothing', async () => {
    const bridge = new FakeBridge({
      get_episode_detail: () => detail({ episode: summary({ subtitleSourceAvailable: false }) }),
      relink_episode_subtitles: () => null,
    });
    await show(bridge);
    await click('Find the moved subtitles…');
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_episode_detail', 'relink_episode_subtitles']);
    expect(container.querySelector('[role="status"]')).toBeNull();
    expect(alert()).toBeUndefined();
  });
});
