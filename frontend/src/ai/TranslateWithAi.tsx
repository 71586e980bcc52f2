// "Translate with AI" on the companion's paused line: the translation shows under the line,
// marked as coming from AI. A new line clears it.
import './ai.css';
import { useEffect } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { useAiRequest } from './AiRequest';
import type { SentenceTranslation } from './commands';

export function TranslateWithAi(props: { cueToken: string | null }) {
  const request = useAiRequest<SentenceTranslation>();
  const { state } = request;
  useEffect(() => request.reset(), [props.cueToken]);
  const translate = () => {
    const cueToken = props.cueToken;
    if (!cueToken) return;
    void request.start((requestId) => invoke('translate_current_line_with_ai', { requestId, cueToken }));
  };
  return (
    <div class="ai-translate">
      {state.kind === 'running' ? (
        <button type="button" class="secondary-button" onClick={() => void request.cancel()}>
          Cancel
        </button>
      ) : (
        <button type="button" class="secondary-button" disabled={!props.cueToken} onClick={translate}>
          Translate with AI
        </button>
      )}
      {state.kind === 'running' && (
        <p class="secondary" aria-busy="true">
          Translating…
        </p>
      )}
      {state.kind === 'done' && (
        <div class="ai-translation" aria-live="polite">
          <p class="ai-answer">{state.value.translation}</p>
          <p class="ai-source secondary">Translated by AI</p>
        </div>
      )}
      {state.kind === 'failed' && (
        <p class="error" role="alert">
          {state.message}
        </p>
      )}
    </div>
  );
}
