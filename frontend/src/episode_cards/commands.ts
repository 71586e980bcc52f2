// Cards made from episodes: a word of the paused study line, and words marked in an
// episode's word list.
import type { EpisodeDetail } from '../library/commands';

export interface ImportReceipt {
  imported: number;
  activityId: string;
}

export interface SubtitleCardInput {
  cueToken: string;
  tokenId: string;
  expression: string;
  reading: string;
  meaning: string;
  includeAudio: boolean;
  deckUid: string | null;
}

export interface EpisodeWordCardInput {
  episodeId: string;
  intentId: string;
  reading: string;
  meaning: string;
  deckUid: string | null;
  wordOffset: number;
}

declare module '../bridge/invoke' {
  interface Commands {
    create_subtitle_card: { args: { input: SubtitleCardInput }; result: ImportReceipt };
    queue_episode_word: { args: { episodeId: string; word: string; wordOffset: number }; result: EpisodeDetail };
    create_episode_word_card: { args: { input: EpisodeWordCardInput }; result: EpisodeDetail };
  }
}
