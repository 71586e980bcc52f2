// The episode library's commands and the records they answer.

export type EpisodeKind = 'regular' | 'special' | 'movie';
export type WordState = 'known' | 'review' | 'unknown';

export interface CharacterSummary {
  displayName: string;
  providerRole: string | null;
}

export interface Completion {
  completionId: string;
  completedAt: string;
  completionReason: string;
}

// The anime link of a list row.
export interface EpisodeSummaryAnimeLink {
  seriesId: string;
  seriesTitle: string;
  seasonNumber: number;
  episodeNumber: string;
  episodeKind: EpisodeKind;
  providerKey: string | null;
  providerMediaId: string | null;
  providerFormat: string | null;
  providerEpisodeCount: number | null;
  coverImageUrl: string | null;
  characters: CharacterSummary[];
  completion: Completion | null;
}

export interface EpisodeSummary {
  episodeId: string;
  title: string;
  subtitleReady: boolean;
  mediaAvailable: boolean;
  subtitleSourceAvailable: boolean;
  lastOpenedAt: string | null;
  animeLink: EpisodeSummaryAnimeLink | null;
}

export interface ProgressSync {
  outboxId: string;
  state: string;
  message: string;
  lastError: string | null;
}

// The anime link of an episode page.
export interface AnimeEpisodeLink extends Omit<EpisodeSummaryAnimeLink, 'seriesId'> {
  animeEpisodeId: string;
  progressSync: ProgressSync | null;
}

export interface EpisodeWord {
  raw: string;
  normalized: string;
  occurrences: number;
  dictionaryMeaning: string | null;
  character: { characterId: string; displayName: string } | null;
  state: WordState;
  source: 'nativeFsrs' | 'wanikani' | 'localImport' | null;
  knownViaWanikani: boolean;
  hasNativeFsrs: boolean;
  pendingIntentId: string | null;
}

export interface EpisodeVocabulary {
  totalOccurrences: number;
  uniqueWords: number;
  wanikaniWords: number;
  nativeFsrsWords: number;
  untrackedWords: number;
  wordOffset: number;
  wordLimit: number;
  wordTotal: number;
  frequentWords: EpisodeWord[];
}

export interface EpisodeDetail {
  episode: EpisodeSummary;
  animeLink: AnimeEpisodeLink | null;
  vocabulary: EpisodeVocabulary | null;
}

export interface EpisodeFolderImportReceipt {
  imported: number;
  firstEpisode: EpisodeDetail | null;
}

export interface AnimeEpisodeLinkCorrection {
  episodeId: string;
  seasonNumber: number;
  episodeNumber: string;
  episodeKind: EpisodeKind;
}

type NoArgs = Record<string, never>;

declare module '../bridge/invoke' {
  interface Commands {
    list_episodes: { args: NoArgs; result: EpisodeSummary[] };
    get_episode_detail: { args: { episodeId: string }; result: EpisodeDetail };
    get_episode_word_page: { args: { episodeId: string; wordOffset: number }; result: EpisodeVocabulary };
    add_local_episode: { args: NoArgs; result: EpisodeDetail | null };
    add_local_episode_folder: { args: NoArgs; result: EpisodeFolderImportReceipt | null };
    relink_episode_media: { args: { episodeId: string }; result: EpisodeDetail | null };
    unlink_episode_anime: { args: { episodeId: string }; result: EpisodeDetail };
    update_episode_anime_link: { args: { input: AnimeEpisodeLinkCorrection }; result: EpisodeDetail };
  }
}
