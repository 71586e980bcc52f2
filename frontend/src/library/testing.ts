// Episode records as the back end answers them, for the view tests.
import type { EpisodeDetail, EpisodeSummary, EpisodeVocabulary, EpisodeWord } from './commands';

export const FRIEREN_1 = '0190a3c2-7b4e-7cc1-8d2f-000000000001';
export const FRIEREN_2 = '0190a3c2-7b4e-7cc1-8d2f-000000000002';
export const COVER = 'https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg';

export function summary(overrides: Partial<EpisodeSummary> = {}): EpisodeSummary {
  return {
    episodeId: FRIEREN_1,
    title: '[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]',
    subtitleReady: true,
    mediaAvailable: true,
    subtitleSourceAvailable: true,
    lastOpenedAt: '2026-06-02T20:15:00+00:00',
    animeLink: {
      seriesId: '0190a3c2-0000-7000-8000-0000000000aa',
      seriesTitle: '葬送のフリーレン',
      seasonNumber: 1,
      episodeNumber: '1',
      episodeKind: 'regular',
      providerKey: 'anilist',
      providerMediaId: '154587',
      providerFormat: 'TV',
      providerEpisodeCount: 28,
      coverImageUrl: COVER,
      characters: [
        { displayName: 'フリーレン', providerRole: 'main' },
        { displayName: 'フェルン', providerRole: 'main' },
        { displayName: 'シュタルク', providerRole: 'supporting' },
      ],
      completion: null,
    },
    ...overrides,
  };
}

const WORDS: [string, string, string | null][] = [
  ['魔法', 'まほう', 'magic'],
  ['フリーレン', 'フリーレン', null],
  ['勇者', 'ゆうしゃ', 'hero'],
  ['旅', 'たび', 'journey; trip'],
  ['エルフ', 'エルフ', 'elf'],
  ['魔王', 'まおう', 'demon king'],
  ['人間', 'にんげん', 'human being'],
  ['時間', 'じかん', 'time'],
  ['花畑', 'はなばたけ', 'flower field'],
  ['仲間', 'なかま', 'companion'],
  ['思い出', 'おもいで', 'memories'],
  ['弟子', 'でし', 'apprentice'],
  ['ヒンメル', 'ヒンメル', null],
  ['流星', 'りゅうせい', 'meteor'],
  ['墓', 'はか', 'grave'],
];

export function word(index: number): EpisodeWord {
  const [raw, , meaning] = WORDS[index % WORDS.length];
  const character = meaning === null ? { characterId: `c${index}`, displayName: raw } : null;
  return {
    raw,
    normalized: `${raw}#${index}`,
    occurrences: 40 - index,
    dictionaryMeaning: meaning,
    character,
    state: (['known', 'review', 'unknown'] as const)[index % 3],
    source: index % 3 === 0 ? 'wanikani' : null,
    knownViaWanikani: index % 3 === 0,
    hasNativeFsrs: false,
    pendingIntentId: null,
  };
}

// The page at `offset` of a ranked list of `total` words.
export function vocabulary(offset: number, total = 15): EpisodeVocabulary {
  const words: EpisodeWord[] = [];
  for (let i = offset; i < Math.min(offset + 12, total); i++) words.push(word(i));
  return {
    totalOccurrences: 412,
    uniqueWords: total,
    wanikaniWords: 5,
    nativeFsrsWords: 0,
    untrackedWords: 8,
    wordOffset: offset,
    wordLimit: 12,
    wordTotal: total,
    frequentWords: words,
  };
}

export function detail(overrides: Partial<EpisodeDetail> = {}): EpisodeDetail {
  const episode = summary();
  const link = episode.animeLink!;
  const { seriesId: _seriesId, ...rest } = link;
  return {
    episode,
    animeLink: {
      animeEpisodeId: '0190a3c2-0000-7000-8000-0000000000bb',
      ...rest,
      progressSync: null,
    },
    vocabulary: vocabulary(0),
    ...overrides,
  };
}
