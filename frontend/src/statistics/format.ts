// Texts of the Statistics page: durations, episode labels, counts and shares.
import type { StatisticsAnimeTime, SubjectCounts } from './commands';

// "0 min", "45 s", "12 min", "1 h 05 min": whole seconds below a minute, whole minutes below
// an hour.
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole === 0) return '0 min';
  if (whole < 60) return `${whole} s`;
  const minutes = Math.floor(whole / 60);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  return `${hours.toLocaleString('en-US')} h ${String(minutes % 60).padStart(2, '0')} min`;
}

// "S1 E10", "S1 Special 3", "Movie 1".
export function episodeLabel(entry: Pick<StatisticsAnimeTime, 'seasonNumber' | 'episodeNumber' | 'episodeKind'>): string {
  if (entry.episodeKind === 'movie') return `Movie ${entry.episodeNumber}`;
  if (entry.episodeKind === 'special') return `S${entry.seasonNumber} Special ${entry.episodeNumber}`;
  return `S${entry.seasonNumber} E${entry.episodeNumber}`;
}

export function count(value: number): string {
  return value.toLocaleString('en-US');
}

// "87 % correct", or "—" before the first answer.
export function accuracy(correct: number, reviews: number): string {
  if (reviews <= 0) return '—';
  return `${Math.round((correct / reviews) * 100)} % correct`;
}

// The four bands of a segmented progress bar: burned, known (not burned), in progress and not
// started. Stored counts never go below zero here, whatever the rows held.
export function subjectBands(counts: SubjectCounts): { burned: number; known: number; inProgress: number; notStarted: number } {
  const burned = Math.max(0, counts.burned);
  const known = Math.max(0, counts.known - burned);
  const inProgress = Math.max(0, counts.inProgress);
  const notStarted = Math.max(0, counts.total - counts.known - counts.inProgress);
  return { burned, known, inProgress, notStarted };
}

// A stored time in the learner's local time, or "never".
export function localTime(text: string | null): string {
  if (!text) return 'never';
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}
