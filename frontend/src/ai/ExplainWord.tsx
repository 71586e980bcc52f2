// "Explain" on a word of the episode's word list: asks the Codex CLI for an explanation and
// shows it under the word as plain text, with Cancel while it runs.
import './ai.css';
import { invoke } from '../bridge/invoke';
import { useAiRequest } from './AiRequest';
import type { AiWordExplanation } from './commands';

export function ExplainWord(props: { episodeId: string; word: string; raw: string }) {
  const request = useAiRequest<AiWordExplanation>();
  const { state } = request;
  const explain = () =>
    request.start((requestId) =>
      invoke('explain_episode_word', { requestId, episodeId: props.episodeId, normalizedWord: props.word }),
    );
  return (
    <div class="ai-explain">
      {state.kind === 'running' ? (
        <button type="button" class="secondary-button" onClick={() => void request.cancel()}>
          Cancel
        </button>
      ) : (
        <button type="button" class="secondary-button" aria-label={`Explain ${props.raw}`} onClick={() => void explain()}>
          Explain
        </button>
      )}
      {state.kind !== 'idle' && (
        <div class="ai-panel" role="region" aria-label={`Explanation of ${props.raw}`} aria-live="polite">
          {state.kind === 'running' && <p class="secondary" aria-busy="true">Asking the Codex CLI…</p>}
          {state.kind === 'done' && (
            <>
              <p class="ai-answer" lang={/[\u3040-\u30ff\u4e00-\u9fff]/.test(state.value.explanation) ? 'ja' : undefined}>
                {state.value.explanation}
              </p>
              <p class="ai-source secondary">Explained by AI through your Codex CLI. Check it before relying on it.</p>
              <button type="button" class="link-button" onClick={request.reset}>
                Close
              </button>
            </>
          )}
          {state.kind === 'failed' && (
            <p class="error" role="alert">
              {state.message}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
