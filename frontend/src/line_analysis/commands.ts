// The breakdown of the subtitle line the study companion is paused on.

export type SubtitleTokenRole = 'lexical' | 'particle' | 'auxiliary' | 'unknown';
export type SubtitleStudyState = 'known' | 'review' | 'unknown';
export type SubtitleTokenSource = 'nativeFsrs' | 'wanikani' | 'localImport';

export interface SubtitleToken {
  id: string;
  surface: string;
  // Offsets in the line, in Unicode code points, end exclusive.
  spanStart: number;
  spanEnd: number;
  lemma: string | null;
  reading: string | null;
  partOfSpeech: string[];
  conjugation: string | null;
  meaningHints: string[];
  role: SubtitleTokenRole;
  studyState: SubtitleStudyState;
  source: SubtitleTokenSource | null;
  confidence: 'high' | 'medium' | 'low';
  cardable: boolean;
}

export interface GrammarNote {
  tokenId: string;
  title: string;
  note: string;
}

export interface SubtitleLineBreakdown {
  line: string;
  cueToken: string;
  tokens: SubtitleToken[];
  grammarNotes: GrammarNote[];
}

declare module '../bridge/invoke' {
  interface Commands {
    analyze_current_subtitle_line: { args: { cueToken: string }; result: SubtitleLineBreakdown };
  }
}
