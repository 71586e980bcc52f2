// The actions the companion offers on the paused line. Each is wired by the area that owns it
// (cards from a word, a translation of the line, an AI explanation of a word); a missing
// handler leaves its button shown but disabled.
import type { SubtitleLineBreakdown, SubtitleToken } from '../line_analysis/commands';

export interface CompanionActions {
  makeCard?: (token: SubtitleToken, line: SubtitleLineBreakdown) => void;
  translateLine?: (line: SubtitleLineBreakdown) => void;
  explainWord?: (token: SubtitleToken, line: SubtitleLineBreakdown) => void;
}

export const NO_ACTIONS: CompanionActions = {};
