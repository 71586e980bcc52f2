// One AI request at a time from a view: a fresh request id, a Cancel that asks the back end
// to stop it, and the answer or the error sentence. A cancellation the user asked for ends
// silently.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { newRequestId } from './commands';
import { AI_CANCELLED, aiErrorCode, aiErrorSentence } from './errors';

export type AiRequestState<T> =
  | { kind: 'idle' }
  | { kind: 'running' }
  | { kind: 'done'; value: T }
  | { kind: 'failed'; message: string };

export function useAiRequest<T>() {
  const [state, setState] = useState<AiRequestState<T>>({ kind: 'idle' });
  const current = useRef<string | null>(null);
  const cancelledByUser = useRef(false);

  useEffect(() => () => {
    // Leaving the view stops a running request.
    if (current.current) void invoke('cancel_ai_explanation', { requestId: current.current }).catch(() => {});
  }, []);

  async function start(run: (requestId: string) => Promise<T>) {
    const requestId = newRequestId();
    current.current = requestId;
    cancelledByUser.current = false;
    setState({ kind: 'running' });
    try {
      const value = await run(requestId);
      if (current.current === requestId) setState({ kind: 'done', value });
    } catch (error) {
      if (current.current !== requestId) return;
      if (aiErrorCode(error) === AI_CANCELLED && cancelledByUser.current) setState({ kind: 'idle' });
      else setState({ kind: 'failed', message: aiErrorSentence(error) });
    } finally {
      if (current.current === requestId) current.current = null;
    }
  }

  async function cancel() {
    const requestId = current.current;
    if (!requestId) return;
    cancelledByUser.current = true;
    try {
      await invoke('cancel_ai_explanation', { requestId });
    } catch {
      // The request ends on its own; nothing to show.
    }
  }

  function reset() {
    setState({ kind: 'idle' });
  }

  return { state, start, cancel, reset };
}
