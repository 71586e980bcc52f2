import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { COVER } from '../library/testing';
import { freshContainer, settle } from '../testing/view';
import { AnimeDetailPage } from './AnimeDetailPage';
import type { AnimeSeriesDetail } from './commands';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});

const FRIEREN: AnimeSeriesDetail = {
  providerKey: 'anilist',
  providerMediaId: '154587',
  title: 'Frieren: Beyond Journey’s End',
  format: 'TV',
  episodeCount: 28,
  coverImageUrl: COVER,
  description:
    'The adventure is over but life goes on for an elf mage just beginning to learn what living is all about. <b>(Source: Crunchyroll)</b>',
  genres: ['Adventure', 'Drama', 'Fantasy'],
  averageScore: 91,
  seasonYear: 2023,
  durationMinutes: 24,
  status: 'Finished',
  characters: [
    { displayName: 'Frieren', providerRole: 'main' },
    { displayName: 'フェルン', providerRole: 'main' },
    { displayName: 'Himmel', providerRole: 'supporting' },
  ],
};

async function show(bridge: FakeBridge, id: string | null = '154587') {
  bridge.install();
  await act(async () => render(<AnimeDetailPage providerMediaId={id} />, container));
  await settle();
}

describe('anime detail page', () => {
  it('shows the details, the description as text and the characters with their roles', async () => {
    const bridge = new FakeBridge({ get_anilist_anime_detail: () => FRIEREN });
    await show(bridge);
    expect(bridge.calls).toEqual([{ name: 'get_anilist_anime_detail', args: { providerMediaId: '154587' } }]);
    expect(container.querySelector('h1')?.textContent).toBe('Frieren: Beyond Journey’s End');
    expect(document.activeElement).toBe(container.querySelector('h1'));
    const facts = [...container.querySelectorAll('dl.facts dd')].map((d) => d.textContent);
    expect(facts).toEqual(['TV', '28', '24 min per episode', '2023', 'Finished', '91 / 100']);
    const description = container.querySelector('[data-testid="anime-description"]')!;
    expect(description.querySelector('b')).toBeNull();
    expect(description.textContent).toContain('<b>(Source: Crunchyroll)</b>');
    expect([...container.querySelectorAll('.genres li')].map((li) => li.textContent)).toEqual(FRIEREN.genres);
    const cast = [...container.querySelectorAll('.characters li')];
    expect(cast.map((li) => li.textContent)).toEqual(['FrierenMain', 'フェルンMain', 'HimmelSupporting']);
    expect(cast[1].querySelector('[lang="ja"]')?.textContent).toBe('フェルン');
    expect(cast[0].querySelector('[lang="ja"]')).toBeNull();
  });

  it('says plainly what is missing', async () => {
    const bare: AnimeSeriesDetail = {
      ...FRIEREN,
      title: '葬送のフリーレン',
      format: null,
      episodeCount: null,
      coverImageUrl: null,
      description: null,
      genres: [],
      averageScore: null,
      seasonYear: null,
      durationMinutes: null,
      status: null,
      characters: [],
    };
    await show(new FakeBridge({ get_anilist_anime_detail: () => bare }));
    expect(container.querySelector('h1')?.getAttribute('lang')).toBe('ja');
    expect([...container.querySelectorAll('dl.facts dd')].map((d) => d.textContent)).toEqual(['Not scored yet']);
    expect(container.textContent).toContain('AniList has no description for this anime.');
    expect(container.textContent).toContain('AniList lists no characters for this anime.');
    expect(container.querySelector('.genres')).toBeNull();
    expect(container.querySelector('.cover-placeholder')?.textContent).toBe('葬');
  });

  it('explains failures by code and can try again', async () => {
    const cases: [string, string][] = [
      ['ANILIST_DATA:AniList returned data Yarno could not safely use.', 'not linked to AniList'],
      ['ANILIST_BUSY:An AniList connection is already in progress.', 'already loading'],
      ['ANILIST_UNAVAILABLE:Yarno could not reach AniList.', 'could not reach AniList'],
      ['ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again.', 'wait'],
    ];
    for (const [error, expected] of cases) {
      container = freshContainer();
      let fail = true;
      const bridge = new FakeBridge({ get_anilist_anime_detail: () => (fail ? Promise.reject(error) : FRIEREN) });
      await show(bridge);
      expect(container.querySelector('[role="alert"]')?.textContent, error).toContain(expected);
      fail = false;
      await act(async () => (container.querySelector('button.primary') as HTMLButtonElement).click());
      await settle();
      expect(container.querySelector('h1')?.textContent, error).toBe(FRIEREN.title);
    }
  });

  it('asks nothing without an id', async () => {
    const bridge = new FakeBridge({});
    await show(bridge, null);
    expect(bridge.calls).toEqual([]);
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('not linked');
  });
});
