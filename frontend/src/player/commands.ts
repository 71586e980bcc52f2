// Watching an episode in mpv, the playback commands that steer it, subtitle pairing and the
// overlay colours.
import type { EpisodeDetail } from '../library/commands';

export interface PlaybackPresentation {
  active: boolean;
  paused: boolean;
  currentCue: string | null;
  cueToken: string | null;
  cueAnalyzable: boolean;
}

export interface SubtitleOverlayStyle {
  knownColor: string;
  reviewColor: string;
  unknownColor: string;
  furiganaColor: string;
}

export const DEFAULT_OVERLAY_STYLE: SubtitleOverlayStyle = {
  knownColor: '#3fbf9b',
  reviewColor: '#f5b940',
  unknownColor: '#f97e6d',
  furiganaColor: '#ffffff',
};

export interface StudyLayoutReceipt {
  sessionId: string;
  layoutApplied: boolean;
  episode: EpisodeDetail;
}

type NoArgs = Record<string, never>;

declare module '../bridge/invoke' {
  interface Commands {
    pair_episode_subtitles: { args: { episodeId: string }; result: EpisodeDetail | null };
    replace_episode_subtitles: { args: { episodeId: string }; result: EpisodeDetail | null };
    relink_episode_subtitles: { args: { episodeId: string }; result: EpisodeDetail | null };
    watch_episode_in_mpv: { args: { episodeId: string; autoPause: boolean }; result: EpisodeDetail };
    get_mpv_playback: { args: NoArgs; result: PlaybackPresentation };
    set_mpv_paused: { args: { paused: boolean }; result: null };
    set_mpv_speed: { args: { speed: number }; result: null };
    seek_current_subtitle: { args: { cueToken: string; offset: -1 | 0 | 1 }; result: null };
    set_auto_pause: { args: { enabled: boolean }; result: null };
    get_subtitle_overlay_style: { args: NoArgs; result: SubtitleOverlayStyle };
    save_subtitle_overlay_style: { args: { style: SubtitleOverlayStyle }; result: SubtitleOverlayStyle };
    watch_episode_in_study_layout: { args: { episodeId: string; autoPause: boolean }; result: StudyLayoutReceipt };
    exit_study_layout: { args: NoArgs; result: boolean };
  }
}
