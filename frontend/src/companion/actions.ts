// The actions the companion offers on the paused line, wired by the area that owns them (a card
// from a word); a missing handler leaves its button shown but disabled.
import type { SubtitleLineBreakdown, SubtitleToken } from '../line_analysis/commands';

export interface CompanionActions {
  makeCard?: (token: SubtitleToken, line: SubtitleLineBreakdown) => void;
}

export const NO_ACTIONS: CompanionActions = {};
