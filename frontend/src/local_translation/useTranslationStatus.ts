// The model status, read on mount and again whenever any window installs the model.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { listen } from '../bridge/events';
import { invoke } from '../bridge/invoke';
import { type LocalTranslationStatus } from './commands';

export type StatusState =
  | { kind: 'loading' }
  | { kind: 'ready'; status: LocalTranslationStatus }
  | { kind: 'failed'; error: unknown };

export function useTranslationStatus(): [StatusState, (status: LocalTranslationStatus) => void] {
  const [state, setState] = useState<StatusState>({ kind: 'loading' });
  const refresh = useCallback(() => {
    invoke('get_local_translation_status', {}).then(
      (status) => setState({ kind: 'ready', status }),
      (error) => setState({ kind: 'failed', error }),
    );
  }, []);
  useEffect(() => {
    refresh();
    return listen('local-translation-model-installed', refresh);
  }, [refresh]);
  const set = useCallback((status: LocalTranslationStatus) => setState({ kind: 'ready', status }), []);
  return [state, set];
}
