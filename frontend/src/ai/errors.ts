// What the AI views say for an error: the code before the colon picks the front end's own
// sentence; an unknown code or a plain text falls back to a general one.
export const AI_CANCELLED = 'AI_CANCELLED';

const SENTENCES: Record<string, string> = {
  AI_STATUS: 'Yarno couldn’t check the Codex CLI connection. Try again.',
  AI_LOGIN: 'Codex CLI sign-in did not finish. Run `codex login` in Terminal, then try again.',
  AI_BUSY: 'Another Codex CLI operation is already running. Wait for it to finish, then try again.',
  AI_UNAVAILABLE: 'Yarno couldn’t find the Codex CLI. Install it, then check again.',
  AI_CLI_UNAVAILABLE: 'Yarno found the Codex CLI but could not start it. Quit other Codex operations, then try again.',
  AI_NOT_CONNECTED: 'The Codex CLI is not signed in with ChatGPT. Sign in under Settings → AI, then try again.',
  AI_INVALID_REQUEST: 'This can’t be sent to the AI.',
  AI_TIMEOUT: 'The Codex CLI took too long. Try again.',
  AI_CANCELLED: 'The AI request was cancelled.',
  AI_FAILED: 'The Codex CLI could not complete this request.',
  AI_PREFLIGHT:
    'The Codex CLI reported a configuration Yarno does not consider safe, so nothing was sent. Check for a Yarno update, then test the connection in Settings → AI.',
  AI_AUTH_UNSAFE: 'Yarno could not safely use the Codex CLI sign-in file. Run `codex login` in Terminal to renew it.',
  AI_PROVIDER_FAILED: 'The provider could not complete this request. Check your connection or subscription, then try again.',
  AI_INVALID_OUTPUT: 'The Codex CLI returned an answer Yarno could not safely display. Try again.',
  AI_PLAYBACK_ACTIVE: 'AI help stays off while an episode is playing. Close mpv, then try again.',
};

export function aiErrorCode(error: unknown): string | null {
  if (typeof error !== 'string') return null;
  const colon = error.indexOf(':');
  return colon > 0 ? error.slice(0, colon) : null;
}

export function aiErrorSentence(error: unknown): string {
  const code = aiErrorCode(error);
  return (code && SENTENCES[code]) || 'The AI request could not be completed.';
}
