import { useEffect, useRef } from 'preact/hooks';

/**
 * Calls `handler` for every key pressed in the window. The listener is added once and always
 * reaches the latest render's handler, so a key pressed the moment a view changes is judged by the
 * view on screen, not by the one before it.
 */
export function useWindowKeys(handler: (event: KeyboardEvent) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const listener = (event: KeyboardEvent) => latest.current(event);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
}
