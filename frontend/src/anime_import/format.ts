// How the import dialog words a draft, and the checks and corrections of its editable rows.
import type { EpisodeKind } from '../library/commands';
import type { AnimeImportCorrection, AnimeImportItem, MatchConfidence } from './commands';

// "Exact title", "Similar title (42)", … for the matcher's evidence labels; unknown labels as they are.
export function evidenceText(label: string): string {
  const fuzzy = /^title_fuzzy:(\d+)$/.exec(label);
  if (fuzzy) return `Similar title (${fuzzy[1]})`;
  const known: Record<string, string> = {
    title_exact: 'Exact title',
    folder_context: 'Folder name agrees',
    season_or_part: 'Season agrees',
    episode_within_bounds: 'Episode numbers fit',
    episode_absolute: 'Numbered across seasons',
    format_compatible: 'Format fits',
  };
  return known[label] ?? label;
}

export const CONFIDENCE_TEXT: Record<MatchConfidence, string> = {
  high: 'Strong match',
  medium: 'Likely match',
  low: 'Weak match',
};

export const KIND_TEXT: Record<EpisodeKind, string> = { regular: 'Episode', special: 'Special', movie: 'Movie' };

// The values a row shows and edits, as text.
export interface RowValues {
  season: string;
  episode: string;
  kind: EpisodeKind;
}

export function initialValues(item: AnimeImportItem): RowValues {
  return {
    season: item.seasonNumber == null ? '' : String(item.seasonNumber),
    episode: item.episodeNumber ?? '',
    kind: item.episodeKind,
  };
}

// What is wrong with a row, or null: a season from 1 to 1000, and an episode number written
// like 1, 12, 0 or 7.5 (no leading zero, no trailing zero after the point).
export function rowProblem(values: RowValues): string | null {
  const season = values.season.trim();
  if (!/^\d{1,4}$/.test(season) || Number(season) < 1 || Number(season) > 1000) return 'Season: a number from 1 to 1000.';
  const episode = values.episode.trim();
  if (episode === '') return 'Episode: enter its number.';
  if (episode.length > 16 || !/^(0|[1-9]\d*)(\.\d*[1-9])?$/.test(episode))
    return 'Episode: a number such as 1, 12 or 7.5.';
  return null;
}

// The corrections of the rows the learner changed, with only the changed values.
export function corrections(items: AnimeImportItem[], values: Record<string, RowValues>): AnimeImportCorrection[] {
  const out: AnimeImportCorrection[] = [];
  for (const item of items) {
    const now = values[item.selectionId];
    if (!now) continue;
    const before = initialValues(item);
    const fix: AnimeImportCorrection = { selectionId: item.selectionId };
    if (now.season.trim() !== before.season) fix.seasonNumber = Number(now.season.trim());
    if (now.episode.trim() !== before.episode) fix.episodeNumber = now.episode.trim();
    if (now.kind !== before.kind) fix.episodeKind = now.kind;
    if (Object.keys(fix).length > 1) out.push(fix);
  }
  return out;
}

// "14:32" in the learner's own clock.
export function clockTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}
