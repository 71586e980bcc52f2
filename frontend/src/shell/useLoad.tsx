// One value a page loads from the app: loading, loaded, or failed with a way to try again.
// Answers that arrive after the page is gone are dropped.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../cards/commands';

export type Load<T> = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; value: T };

export type LoadOptions = {
  // Subscribes to whatever should fetch the value again; answers the unsubscribe.
  refreshOn?: (refresh: () => void) => () => void;
  // A refresh that fails keeps the value already shown instead of the error.
  keepShownOnError?: boolean;
};

export type Loader<T> = {
  load: Load<T>;
  // Fetches again without clearing what is shown.
  reload: () => Promise<void>;
  // Shows loading and fetches again, as after a failure.
  retry: () => void;
  // Replaces the value, e.g. with one an edit answered.
  setLoad: (next: Load<T> | ((load: Load<T>) => Load<T>)) => void;
  // False once the page is gone.
  live: { readonly current: boolean };
};

// `fetch` and `options` are read when used, so they need not be stable.
export function useLoad<T>(fetch: () => Promise<T>, options: LoadOptions = {}): Loader<T> {
  const [load, setLoad] = useState<Load<T>>({ kind: 'loading' });
  const live = useRef(true);
  const latest = useRef({ fetch, options });
  latest.current = { fetch, options };

  const reload = useRef(async () => {
    try {
      const value = await latest.current.fetch();
      if (live.current) setLoad({ kind: 'loaded', value });
    } catch (error) {
      const failed: Load<T> = { kind: 'failed', error: errorText(error) };
      if (live.current) setLoad((l) => (latest.current.options.keepShownOnError && l.kind === 'loaded' ? l : failed));
    }
  }).current;
  const retry = useRef(() => {
    setLoad({ kind: 'loading' });
    void reload();
  }).current;

  useEffect(() => {
    live.current = true;
    void reload();
    const stop = latest.current.options.refreshOn?.(() => void reload());
    return () => {
      live.current = false;
      stop?.();
    };
  }, [reload]);

  return { load, reload, retry, setLoad, live };
}

// Refreshes whenever the window gets the focus back.
export function onWindowFocus(refresh: () => void): () => void {
  window.addEventListener('focus', refresh);
  return () => window.removeEventListener('focus', refresh);
}

// The loading line, or the error with a "Try again" button; nothing once loaded. `bare` leaves
// the error without a card around it, for a settings tab that is itself one.
export function LoadStatus(props: {
  load: { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded' };
  onRetry: () => void;
  loadingText?: string;
  bare?: boolean;
}) {
  if (props.load.kind === 'loading') return <p class="secondary">{props.loadingText ?? 'Loading…'}</p>;
  if (props.load.kind !== 'failed') return null;
  return (
    <div class={props.bare ? undefined : 'card'}>
      <p class="error" role="alert">
        {props.load.error}
      </p>
      <div class="actions">
        <button type="button" class="primary" onClick={props.onRetry}>
          Try again
        </button>
      </div>
    </div>
  );
}
