// The anime import's commands and the records they answer.
import type { EpisodeDetail, EpisodeKind } from '../library/commands';

export interface AnimeImportItem {
  selectionId: string;
  displayTitle: string;
  seasonNumber: number | null;
  episodeNumber: string | null;
  episodeKind: EpisodeKind;
}

export type MatchConfidence = 'low' | 'medium' | 'high';

export interface AnimeImportProposal {
  proposalId: string;
  title: string;
  score: number;
  confidence: MatchConfidence;
  evidence: string[];
  coverImageUrl: string | null;
}

export interface AnimeImportDraft {
  draftId: string;
  expiresAt: string;
  items: AnimeImportItem[];
  proposals: AnimeImportProposal[];
  offline: boolean;
}

// One row's changes; a missing value keeps the draft's.
export interface AnimeImportCorrection {
  selectionId: string;
  seasonNumber?: number;
  episodeNumber?: string;
  episodeKind?: EpisodeKind;
}

export interface AnimeImportReceipt {
  imported: number;
  firstEpisode: EpisodeDetail | null;
}

type NoArgs = Record<string, never>;

declare module '../bridge/invoke' {
  interface Commands {
    preview_anime_file_import: { args: NoArgs; result: AnimeImportDraft | null };
    preview_anime_folder_import: { args: NoArgs; result: AnimeImportDraft | null };
    confirm_anime_import: {
      args: { draftId: string; proposalId: string; corrections: AnimeImportCorrection[] };
      result: AnimeImportReceipt;
    };
    import_unmatched_anime_draft: {
      args: { draftId: string; corrections: AnimeImportCorrection[] };
      result: AnimeImportReceipt;
    };
    cancel_anime_import_draft: { args: { draftId: string }; result: null };
  }
}
