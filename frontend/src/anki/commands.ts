// The Anki import commands and their records.
import type { ImportReceipt } from '../cards/commands';

export interface AnkiPackageMapping {
  prompt: string;
  reading: string | null;
  meaning: string;
  contextSentence: string | null;
  sentenceTranslation: string | null;
  image: string | null;
}

export interface AnkiPackageCardPreview {
  prompt: string;
  reading: string;
  meaning: string;
  contextSentence: string | null;
  contextTranslation: string | null;
  hasImage: boolean;
  imageSide: 'prompt' | 'answer' | null;
}

export interface AnkiSkippedNote {
  label: string;
  reason: string;
}

export interface AnkiPackageImportPreview {
  draftId: string;
  deckName: string;
  fieldNames: string[];
  importable: number;
  skippedDuplicates: number;
  imageCount: number;
  mapping: AnkiPackageMapping;
  samples: AnkiPackageCardPreview[];
  skippedNotes: number;
  skipped: AnkiSkippedNote[];
}

export interface AnkiPackageImportSummary {
  id: string;
  deckName: string;
  importedAt: string;
  importedCards: number;
  activeCards: number;
  reviewedCards: number;
  knownCards: number;
  imageCount: number;
  skippedDuplicates: number;
  nativeDeckName: string | null;
  nativeDeckCount: number;
}

type NoArgs = Record<string, never>;

declare module '../bridge/invoke' {
  interface Commands {
    preview_anki_package_import: { args: NoArgs; result: AnkiPackageImportPreview };
    preview_anki_package_import_mapping: {
      args: { draftId: string; mapping: AnkiPackageMapping };
      result: AnkiPackageImportPreview;
    };
    confirm_anki_package_import: {
      args: { draftId: string; deckUid: string | null; mapping: AnkiPackageMapping | null };
      result: ImportReceipt;
    };
    get_anki_package_imports: { args: NoArgs; result: AnkiPackageImportSummary[] };
    remove_anki_package_import: { args: { importId: string }; result: AnkiPackageImportSummary[] };
    import_anki_tsv: { args: { content: string }; result: ImportReceipt };
  }
}

export const CANCELLED_CODE = 'ANKI_IMPORT_CANCELLED';

// True for the answer of a panel closed without a choice, which the view passes over silently.
export function isCancelled(error: unknown): boolean {
  return typeof error === 'string' && error.startsWith(`${CANCELLED_CODE}:`);
}

// The texts a TSV file may hold: Anki's export limit is 8 MiB.
export const MAX_TSV_BYTES = 8 * 1024 * 1024;

export function cardsText(count: number): string {
  return `${count.toLocaleString('en-US')} ${count === 1 ? 'card' : 'cards'}`;
}
