// The AniList connection, sign-in and anime detail commands.

export interface AniListUser {
  id: number;
  name: string;
}

// Why checking a saved connection failed.
export type AniListVerificationCode = 'localData' | 'authorization' | 'data' | 'rateLimit' | 'unavailable';

// Not connected {false,null,null}; connected {true,user,null}; not verified {true,null,code}.
export interface AniListConnection {
  hasCredential: boolean;
  user: AniListUser | null;
  error: AniListVerificationCode | null;
}

export interface AnimeSeriesCharacter {
  displayName: string;
  providerRole: string | null;
}

export interface AnimeSeriesDetail {
  providerKey: string;
  providerMediaId: string;
  title: string;
  format: string | null;
  episodeCount: number | null;
  coverImageUrl: string | null;
  description: string | null;
  genres: string[];
  averageScore: number | null;
  seasonYear: number | null;
  durationMinutes: number | null;
  status: string | null;
  characters: AnimeSeriesCharacter[];
}

declare module '../bridge/invoke' {
  interface Commands {
    get_anilist_connection: { args: Record<string, never>; result: AniListConnection };
    connect_anilist: { args: Record<string, never>; result: AniListConnection };
    disconnect_anilist: { args: Record<string, never>; result: AniListConnection };
    get_anilist_anime_detail: { args: { providerMediaId: string }; result: AnimeSeriesDetail };
    get_anilist_anime_media_detail: { args: { providerMediaId: string }; result: AnimeSeriesDetail };
  }
}
