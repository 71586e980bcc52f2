// The own-card commands: review, decks, cards and the browse catalogue, with their records.

export interface NativeReviewPrompt {
  attemptId: string;
  owner: 'nativeFsrs' | 'wanikani';
  sourceLabel: string;
  characters: string;
  contextSentence: string | null;
  contextTranslation: string | null;
  acceptedAnswer: string;
  acceptedReading: string;
  question: string;
  remaining: number;
  audioAttachmentId: string | null;
  imageAttachmentId: string | null;
  imageAttachmentAlt: string | null;
  imageAttachmentSide: 'prompt' | 'answer' | null;
}

export interface AnswerReceipt {
  correct: boolean;
  acceptedAnswer: string;
  message: string;
  synced: boolean;
}

export type NativeRating = 'again' | 'hard' | 'good' | 'easy';

export interface NativeDeck {
  id: string;
  name: string;
  cardCount: number;
  isDefault: boolean;
}

export interface NativeCardSource {
  episodeId: string;
  episodeTitle: string;
  cueStartMs: number;
  cueEndMs: number | null;
}

export type BrowseSource = 'yarnoCard' | 'wanikani';

export interface BrowseItem {
  id: string;
  source: BrowseSource;
  kind: 'word' | 'kanji';
  characters: string;
  readings: string[];
  meanings: string[];
  knowledge: 'new' | 'learning' | 'known' | 'burned';
  srsStage: number | null;
  level: number | null;
  partsOfSpeech: string[];
  createdAt: string | null;
  dueAt: string | null;
  lastReviewedAt: string | null;
  contextSentence: string | null;
  contextTranslation: string | null;
  deckId: string | null;
  deckName: string | null;
  cardSource: NativeCardSource | null;
  audioAttachmentId: string | null;
  imageAttachmentId: string | null;
  imageAttachmentAlt: string | null;
  availableAt: string | null;
  passedAt: string | null;
  burnedAt: string | null;
  syncedAt: string | null;
}

export interface BrowseCatalog {
  items: BrowseItem[];
  total: number;
  known: number;
  limited: boolean;
  decks: NativeDeck[];
}

export interface NativeCardInput {
  prompt: string;
  reading: string;
  answer: string;
  contextSentence?: string | null;
  deckUid?: string | null;
}

export interface NativeCardUpdateInput {
  prompt: string;
  reading: string;
  answer: string;
  contextSentence: string | null;
  deckUid: string;
}

export interface ImportReceipt {
  imported: number;
  activityId: string;
}

type NoArgs = Record<string, never>;

declare module '../bridge/invoke' {
  interface Commands {
    start_native_review: { args: NoArgs; result: NativeReviewPrompt | null };
    rate_native_review: { args: { attemptId: string; rating: NativeRating }; result: AnswerReceipt };
    get_native_decks: { args: NoArgs; result: NativeDeck[] };
    create_native_deck: { args: { name: string }; result: NativeDeck[] };
    remove_native_deck: { args: { deckId: string }; result: BrowseCatalog };
    create_native_cards: { args: { cards: NativeCardInput[] }; result: ImportReceipt };
    update_native_card: { args: { cardId: string; card: NativeCardUpdateInput }; result: BrowseCatalog };
    remove_native_card: { args: { cardId: string }; result: BrowseCatalog };
    get_browse_catalog: { args: NoArgs; result: BrowseCatalog };
  }
}

// The error text to show for a rejected command.
export function errorText(error: unknown): string {
  return typeof error === 'string' && error !== '' ? error : 'Yarno could not complete that local action.';
}
