// Events from the back end. The back end dispatches one DOM event per emission on the
// window; views subscribe by name and get the payload.

export type EventName = 'auto-pause-changed' | 'study-time-synced' | 'local-translation-model-installed';

export const BRIDGE_EVENT = 'yarno:event';

interface BridgeEventDetail {
  event: string;
  payload: unknown;
}

export function listen<T = unknown>(name: EventName, handler: (payload: T) => void): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<BridgeEventDetail>).detail;
    if (detail && detail.event === name) handler(detail.payload as T);
  };
  window.addEventListener(BRIDGE_EVENT, listener);
  return () => window.removeEventListener(BRIDGE_EVENT, listener);
}
