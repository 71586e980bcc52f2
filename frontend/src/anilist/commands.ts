// The AniList connection, sign-in, anime detail and progress commands.
import type { EpisodeDetail } from '../library/commands';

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

// How watched episodes reach the AniList list.
export type AniListProgressSyncMode = 'askFirst' | 'automatic' | 'never';

declare module '../bridge/invoke' {
  interface Commands {
    get_anilist_connection: { args: Record<string, never>; result: AniListConnection };
    connect_anilist: { args: Record<string, never>; result: AniListConnection };
    disconnect_anilist: { args: Record<string, never>; result: AniListConnection };
    get_anilist_anime_detail: { args: { providerMediaId: string }; result: AnimeSeriesDetail };
    get_anilist_anime_media_detail: { args: { providerMediaId: string }; result: AnimeSeriesDetail };
    get_anilist_progress_sync_mode: { args: Record<string, never>; result: AniListProgressSyncMode };
    save_anilist_progress_sync_mode: { args: { mode: AniListProgressSyncMode }; result: AniListProgressSyncMode };
    mark_episode_watched: { args: { episodeId: string }; result: EpisodeDetail };
    undo_last_episode_completion: { args: { episodeId: string }; result: EpisodeDetail };
    retry_episode_anilist_progress: { args: { episodeId: string }; result: EpisodeDetail };
    skip_episode_anilist_progress: { args: { episodeId: string }; result: EpisodeDetail };
  }
}
