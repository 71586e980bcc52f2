// How the library pages word the records they show.
import { errorCode, GENERIC_ERROR } from '../bridge/invoke';
import type { EpisodeKind, EpisodeSummary, EpisodeSummaryAnimeLink, WordState } from './commands';

export const LIBRARY_LIMIT = 24;

// "Season 1 · Episode 3", "Season 2 · Special 1.5", "Movie".
export function episodePlace(link: Pick<EpisodeSummaryAnimeLink, 'seasonNumber' | 'episodeNumber' | 'episodeKind'>): string {
  const kinds: Record<EpisodeKind, string> = { regular: 'Episode', special: 'Special', movie: 'Movie' };
  const kind = kinds[link.episodeKind] ?? 'Episode';
  if (link.episodeKind === 'movie') return link.episodeNumber === '1' ? 'Movie' : `Movie ${link.episodeNumber}`;
  return `Season ${link.seasonNumber} · ${kind} ${link.episodeNumber}`;
}

// "TV · 28 episodes", "Movie", or nothing.
export function providerLine(link: Pick<EpisodeSummaryAnimeLink, 'providerFormat' | 'providerEpisodeCount'>): string | null {
  const parts: string[] = [];
  if (link.providerFormat) parts.push(link.providerFormat);
  if (link.providerEpisodeCount != null)
    parts.push(`${link.providerEpisodeCount} ${link.providerEpisodeCount === 1 ? 'episode' : 'episodes'}`);
  return parts.length > 0 ? parts.join(' · ') : null;
}

export function formatDate(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

export type Tone = 'ok' | 'warn' | 'muted';

export function subtitleStatus(episode: Pick<EpisodeSummary, 'subtitleReady' | 'subtitleSourceAvailable'>): {
  label: string;
  tone: Tone;
} {
  if (!episode.subtitleReady) return { label: 'No subtitles', tone: 'muted' };
  if (!episode.subtitleSourceAvailable) return { label: 'Subtitle file missing or changed', tone: 'warn' };
  return { label: 'Subtitles ready', tone: 'ok' };
}

export const WORD_STATE_LABELS: Record<WordState, string> = { known: 'Known', review: 'Review', unknown: 'New' };

// The sentence a failed library command shows: the page's own for the codes it knows, the
// back end's sentence for the others.
export function libraryErrorText(error: unknown): string {
  switch (errorCode(error)) {
    case 'INVALID_MEDIA':
      return 'Choose a video file Yarno can play: mkv, mp4, m4v, webm, mov or avi.';
    case 'EPISODE_LIMIT':
      return `Your library is full: it holds ${LIBRARY_LIMIT} episodes at most.`;
    case 'COMMAND_UNAVAILABLE':
      return 'This action is only available in the main window.';
    case undefined:
      return typeof error === 'string' && error !== '' && !error.startsWith('invalid args') ? error : GENERIC_ERROR;
    default: {
      const text = String(error);
      return text.slice(text.indexOf(':') + 1) || GENERIC_ERROR;
    }
  }
}
