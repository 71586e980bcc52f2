// The corner notice of a new Yarno release, above every page of the main window (and the
// sign-in screen). It polls the update status while the check runs, hides while the learner
// is watching or a modal dialog is open, installs on request and relaunches once nobody is
// watching.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import type { UpdatePhase, UpdatePresentation } from './commands';
import { onImmersionStarted } from './immersion';
import './updates.css';

export const POLL_MS = 500;
export const INSTALL_FAILED = 'Yarno couldn’t install this update.';
export const RELAUNCH_FAILED = 'Yarno couldn’t relaunch to finish the update.';

const OFFERED: UpdatePhase[] = ['available', 'downloading', 'readyToRestart'];

function modalOpen(): boolean {
  return document.querySelector('dialog[open], [aria-modal="true"]') !== null;
}

// True while a modal dialog is in the page.
function useModalOpen(): boolean {
  const [open, setOpen] = useState(modalOpen);
  useEffect(() => {
    const observer = new MutationObserver(() => setOpen(modalOpen()));
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['open', 'aria-modal'],
    });
    return () => observer.disconnect();
  }, []);
  return open;
}

export function UpdateNotification() {
  const [shown, setShown] = useState<UpdatePresentation | null>(null);
  const [watching, setWatching] = useState(true);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [restartAsked, setRestartAsked] = useState(false);
  const modal = useModalOpen();
  const alive = useRef(true);
  // Read by the click itself: two clicks before a render start one installation.
  const underWay = useRef(false);
  const phase = shown?.phase ?? null;
  const offered = phase !== null && OFFERED.includes(phase);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The status, until the check has decided.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      invoke('get_update_status', {}).then(
        (answer) => {
          if (!alive.current) return;
          setShown(answer);
          if (answer.phase === 'idle' || answer.phase === 'checking') timer = setTimeout(ask, POLL_MS);
        },
        () => undefined,
      );
    };
    ask();
    return () => clearTimeout(timer);
  }, []);

  // Whether the learner is watching, while there is something to offer.
  useEffect(() => {
    if (!offered) {
      setWatching(true);
      return;
    }
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      invoke('is_immersion_active', {}).then(
        (active) => {
          if (stopped) return;
          setWatching(active !== false);
          timer = setTimeout(ask, POLL_MS);
        },
        () => {
          if (stopped) return;
          setWatching(true);
          timer = setTimeout(ask, POLL_MS);
        },
      );
    };
    ask();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [offered]);

  useEffect(() => onImmersionStarted(() => setWatching(true)), []);

  // Progress while the installation runs.
  useEffect(() => {
    if (!installing || phase !== 'downloading') return;
    let stopped = false;
    const timer = setTimeout(() => {
      invoke('get_update_status', {}).then(
        (answer) => {
          if (!stopped && answer.phase === 'downloading') setShown(answer);
        },
        () => undefined,
      );
    }, POLL_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [installing, phase, shown]);

  // The relaunch, once the update is in place and nobody watches.
  useEffect(() => {
    if (!installing || phase !== 'readyToRestart' || watching || restartAsked) return;
    setRestartAsked(true);
    invoke('restart_for_update', {}).then(
      (restarted) => {
        if (!alive.current) return;
        if (restarted === false) {
          setWatching(true);
          setRestartAsked(false);
        }
      },
      () => {
        if (!alive.current) return;
        underWay.current = false;
        setInstalling(false);
        setRestartAsked(false);
        setError(RELAUNCH_FAILED);
      },
    );
  }, [installing, phase, watching, restartAsked]);

  const install = () => {
    if (underWay.current || !shown) return;
    const before = shown;
    underWay.current = true;
    setInstalling(true);
    setError(null);
    setShown({ ...before, phase: 'downloading', downloadedPercent: 0 });
    invoke('install_update', {}).then(
      (answer) => {
        if (!alive.current) return;
        if (answer.phase === 'readyToRestart') {
          setShown(answer);
          return;
        }
        setShown(before);
        setError(answer.message ?? INSTALL_FAILED);
        underWay.current = false;
        setInstalling(false);
      },
      () => {
        if (!alive.current) return;
        setShown(before);
        setError(INSTALL_FAILED);
        underWay.current = false;
        setInstalling(false);
      },
    );
  };

  const visible = !watching && !modal && (phase === 'available' || phase === 'downloading' || error !== null);
  if (!visible || !shown) return null;
  const percent = shown.downloadedPercent ?? 0;
  return (
    <aside class="update-notice" aria-labelledby="update-notice-title">
      <p class="update-notice-heading">Application update</p>
      <p class="update-notice-title" id="update-notice-title">
        {phase === 'available' ? `Yarno ${shown.availableVersion ?? ''} is available` : 'Updating Yarno…'}
      </p>
      {phase === 'available' && (
        <button type="button" class="update-notice-button" onClick={install} disabled={installing}>
          Install and relaunch
        </button>
      )}
      {phase === 'downloading' && (
        <progress
          class="update-notice-progress"
          max={100}
          value={percent}
          aria-label="Update download progress"
        />
      )}
      {error !== null && (
        <p class="update-notice-error" role="alert">
          {error}
        </p>
      )}
    </aside>
  );
}
