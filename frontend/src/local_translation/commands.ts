// Translation of the paused line on this machine, and the model it needs.

export interface LocalTranslationStatus {
  engineAvailable: boolean;
  modelAvailable: boolean;
}

export interface SentenceTranslation {
  line: string;
  translation: string;
  provider: 'ai' | 'local';
}

declare module '../bridge/invoke' {
  interface Commands {
    get_local_translation_status: { args: Record<string, never>; result: LocalTranslationStatus };
    install_local_translation_model: { args: Record<string, never>; result: LocalTranslationStatus };
    translate_current_line_locally: { args: { cueToken: string }; result: SentenceTranslation };
  }
}

// The sentence of a public error text (the part after its code), or the generic text.
export function errorMessage(error: unknown, fallback: string): string {
  if (typeof error !== 'string' || error === '') return fallback;
  const colon = error.indexOf(':');
  return colon > 0 && /^[A-Z_]+$/.test(error.slice(0, colon)) ? error.slice(colon + 1) : error;
}
