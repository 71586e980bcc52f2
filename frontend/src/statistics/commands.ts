// The Statistics page's command and its records.

export type StatisticsWindowName = 'today' | 'last7Days' | 'last30Days' | 'allTime';

export interface StatisticsAnimeTime {
  seriesTitle: string;
  episodeTitle: string;
  seasonNumber: number;
  episodeNumber: string;
  episodeKind: 'regular' | 'special' | 'movie';
  seconds: number;
}

export interface StatisticsWindow {
  window: StatisticsWindowName;
  wanikaniSeconds: number;
  yarnoCardsSeconds: number;
  immersionSeconds: number;
  animeEpisodes: StatisticsAnimeTime[];
}

export interface SubjectCounts {
  known: number;
  inProgress: number;
  burned: number;
  total: number;
}

export interface Statistics {
  windows: StatisticsWindow[];
  kanji: SubjectCounts;
  vocabulary: SubjectCounts;
  ownCardsTotal: number;
  ownCardsKnown: number;
  reviews: number;
  correct: number;
  syncedAt: string | null;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_statistics: { args: Record<string, never>; result: Statistics };
  }
}
