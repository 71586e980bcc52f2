// The WaniKani connection commands: whether a token is stored, saving one and forgetting it.
export interface WaniKaniConnection {
  connected: boolean;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_wanikani_connection: { args: Record<string, never>; result: WaniKaniConnection };
    save_wanikani_token: { args: { token: string }; result: WaniKaniConnection };
    disconnect_wanikani: { args: Record<string, never>; result: WaniKaniConnection };
  }
}

// How official review sessions are built.
export type OfficialReviewOrdering = 'available' | 'shuffled' | 'subjectType';
export interface OfficialReviewSettings {
  batchSize: number;
  ordering: OfficialReviewOrdering;
  pronunciationAudioEnabled: boolean;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_official_review_settings: { args: Record<string, never>; result: OfficialReviewSettings };
    save_official_review_settings: { args: { settings: OfficialReviewSettings }; result: OfficialReviewSettings };
  }
}

// Official reviews: the sync receipt, the question shown, the answer's receipt and the help
// after a miss.
export interface SyncReceipt {
  imported: number;
  syncedAt: string;
}
// A file of WaniKani's file hosts as the back end sends it: its type and standard Base64.
export interface ProviderFile {
  contentType: string;
  base64: string;
}
export interface OfficialReviewPrompt {
  attemptId: string;
  owner: string;
  sourceLabel: string;
  // Empty for a radical WaniKani draws only as an image; `characterImage` is that image (an
  // SVG) once it was downloaded.
  characters: string;
  characterImage: ProviderFile | null;
  subjectType: 'radical' | 'kanji' | 'vocabulary' | 'kana_vocabulary' | null;
  question: 'meaning' | 'reading';
  remaining: number;
  batchPrompts: number | null;
  batchPromptsComplete: number | null;
  ordering: OfficialReviewOrdering | null;
  sessionSettings: OfficialReviewSettings | null;
}
export interface TextSegment {
  kind: string;
  text: string;
}
export interface ReadingGroup {
  category: string;
  label: string;
  readings: string[];
}
export interface IncorrectHelp {
  level: number;
  subjectType: string;
  question: string;
  partsOfSpeech: string[];
  meanings: string[];
  readingGroups: ReadingGroup[];
  mnemonic: TextSegment[];
  hint: TextSegment[];
  characterImage: ProviderFile | null;
}
export interface OfficialAnswerReceipt {
  correct: boolean;
  acceptedAnswer: string;
  message: string;
  synced: boolean;
  nextPrompt: OfficialReviewPrompt | null;
  submitted: boolean;
  incorrectHelp: IncorrectHelp | null;
}

declare module '../bridge/invoke' {
  interface Commands {
    sync_wanikani: { args: Record<string, never>; result: SyncReceipt };
    start_official_review: { args: { settings: OfficialReviewSettings }; result: OfficialReviewPrompt | null };
    submit_official_answer: { args: { attemptId: string; answer: string }; result: OfficialAnswerReceipt };
    undo_official_answer: { args: { attemptId: string }; result: OfficialReviewPrompt };
    abandon_official_review: { args: { attemptId: string }; result: null };
  }
}

// The code before the colon of a public error text ("" for a plain sentence).
export function errorCode(error: unknown): string {
  if (typeof error !== 'string') return '';
  const colon = error.indexOf(':');
  return colon > 0 && /^[A-Z_]+$/.test(error.slice(0, colon)) ? error.slice(0, colon) : '';
}

// The sentence after the code.
export function errorSentence(error: unknown): string {
  const text = typeof error === 'string' && error !== '' ? error : 'Yarno could not complete that local action.';
  const code = errorCode(text);
  return code ? text.slice(code.length + 1) : text;
}

// The recording's bytes travel as standard Base64 text.
export type PronunciationAudioBytes = ProviderFile;

declare module '../bridge/invoke' {
  interface Commands {
    official_pronunciation_audio: { args: { attemptId: string }; result: PronunciationAudioBytes | null };
    set_official_session_pronunciation_audio: { args: { attemptId: string; enabled: boolean }; result: null };
  }
}

// The file's bytes as a Blob of their content type; throws on text that is not Base64.
export function providerFileBlob(file: ProviderFile): Blob {
  const text = atob(file.base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type: file.contentType });
}

// The command's bytes as a playable Blob of their content type.
export function audioBlob(audio: PronunciationAudioBytes): Blob {
  return providerFileBlob(audio);
}
