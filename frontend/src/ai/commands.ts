// The AI commands: the Codex CLI status, its connection test and sign-in, a word explanation,
// a translation of the paused line, cancelling a request, and the explanation language.
export type OpenAiCliState = 'connected' | 'notAuthenticated' | 'missing';
export interface OpenAiCliStatus {
  state: OpenAiCliState;
}
export type AiExplanationLanguage = 'english' | 'japanese';
export interface AiWordExplanation {
  word: string;
  explanation: string;
}
export interface SentenceTranslation {
  line: string;
  translation: string;
  provider: 'local' | 'ai';
}

declare module '../bridge/invoke' {
  interface Commands {
    get_openai_cli_status: { args: Record<string, never>; result: OpenAiCliStatus };
    test_openai_cli_connection: { args: Record<string, never>; result: OpenAiCliStatus };
    connect_openai_cli: { args: Record<string, never>; result: OpenAiCliStatus };
    explain_episode_word: {
      args: { requestId: string; episodeId: string; normalizedWord: string };
      result: AiWordExplanation;
    };
    translate_current_line_with_ai: { args: { requestId: string; cueToken: string }; result: SentenceTranslation };
    cancel_ai_explanation: { args: { requestId: string }; result: boolean };
    get_ai_explanation_language: { args: Record<string, never>; result: AiExplanationLanguage };
    save_ai_explanation_language: { args: { language: AiExplanationLanguage }; result: AiExplanationLanguage };
  }
}

export function newRequestId(): string {
  return crypto.randomUUID();
}
