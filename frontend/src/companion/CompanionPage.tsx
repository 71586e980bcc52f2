// The study companion beside mpv: it follows the player every half second, and when playback
// pauses on a line it shows that line broken into words coloured by study state, with the
// chosen word's reading, meanings, conjugation and grammar notes, the actions on it, and the
// playback controls.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { listen } from '../bridge/events';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import '../line_analysis/commands';
import type { SubtitleLineBreakdown, SubtitleToken } from '../line_analysis/commands';
import '../player/commands';
import type { PlaybackPresentation } from '../player/commands';
import { useWindowKeys } from '../shell/useWindowKeys';
import { playerErrorText } from '../player/format';
import { LineTranslation } from '../local_translation/LineTranslation';
import { type CompanionActions, NO_ACTIONS } from './actions';
import { TranslateWithAi } from '../ai/TranslateWithAi';
import './companion.css';

export const POLL_MS = 500;
const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5];

type Phase = 'starting' | 'playing' | 'paused' | 'no-line' | 'ended';
type Analysis =
  | { kind: 'none' }
  | { kind: 'loading'; token: string }
  | { kind: 'ready'; token: string; line: SubtitleLineBreakdown }
  | { kind: 'failed'; token: string; error: string };

const STATE_LABELS = { known: 'Known', review: 'In review', unknown: 'New' } as const;
const SOURCE_LABELS = { nativeFsrs: 'your Yarno cards', wanikani: 'WaniKani', localImport: 'an Anki import' } as const;

function phaseOf(p: PlaybackPresentation | null, seenActive: boolean): Phase {
  if (!p) return 'starting';
  if (!p.active) return seenActive ? 'ended' : 'starting';
  if (!p.paused) return 'playing';
  return p.cueToken ? 'paused' : 'no-line';
}

const PHASE_TEXT: Record<Phase, string> = {
  starting: 'Waiting for the player…',
  playing: 'Playing',
  paused: 'Paused on a line',
  'no-line': 'Paused between lines',
  ended: 'The study session has ended.',
};

// Control glyphs drawn as shapes: the fonts the app ships have no media-control characters.
function Icon({ name }: { name: 'previous' | 'replay' | 'play' | 'pause' | 'next' }) {
  const paths = {
    previous: 'M6 5h2v14H6zM20 5v14L9 12z',
    next: 'M16 5h2v14h-2zM4 5v14l11-7z',
    play: 'M7 5v14l12-7z',
    pause: 'M6 5h4v14H6zM14 5h4v14h-4z',
    replay: 'M12 5V2L7 6l5 4V7a5 5 0 1 1-5 5H5a7 7 0 1 0 7-7z',
  };
  return (
    <svg class="icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <path d={paths[name]} fill="currentColor" />
    </svg>
  );
}

function WordPanel(props: { token: SubtitleToken; line: SubtitleLineBreakdown; actions: CompanionActions }) {
  const { token, line, actions } = props;
  const notes = line.grammarNotes.filter((n) => n.tokenId === token.id);
  return (
    <section class="word-panel" aria-label="Word details" data-state={token.studyState}>
      <div class="word-head">
        <span class="word-lemma" lang="ja">
          {token.lemma ?? token.surface}
        </span>
        {token.reading && (
          <span class="word-reading" lang="ja">
            {token.reading}
          </span>
        )}
        <span class={`state-chip state-${token.studyState}`}>{STATE_LABELS[token.studyState]}</span>
      </div>
      <p class="word-source">
        {token.source ? `Study state from ${SOURCE_LABELS[token.source]}.` : 'Not studied yet.'}
      </p>
      {token.meaningHints.length > 0 ? (
        <ol class="word-meanings">
          {token.meaningHints.slice(0, 3).map((m) => (
            <li key={m}>{m}</li>
          ))}
        </ol>
      ) : (
        <p class="secondary">No dictionary meaning for this word.</p>
      )}
      {token.conjugation && <p class="word-conjugation">Form: {token.conjugation}</p>}
      {notes.map((n) => (
        <div class="grammar-note" key={n.title}>
          <p class="grammar-title">{n.title}</p>
          <p>{n.note}</p>
        </div>
      ))}
      <div class="word-actions">
        <button type="button" class="primary" disabled={!actions.makeCard || !token.cardable} onClick={() => actions.makeCard?.(token, line)}>
          Make a card
        </button>
      </div>
    </section>
  );
}

export function CompanionPage(props: {
  actions?: CompanionActions;
  pollMs?: number;
  initialAutoPause?: boolean;
  // Changing it analyses the paused line again (after a card changed a word's state).
  refreshKey?: number;
  // Shown under the word panel (the card form).
  children?: ComponentChildren;
}) {
  const actions = props.actions ?? NO_ACTIONS;
  const pollMs = props.pollMs ?? POLL_MS;
  const [playback, setPlayback] = useState<PlaybackPresentation | null>(null);
  const [seenActive, setSeenActive] = useState(false);
  const [pollError, setPollError] = useState(false);
  const [analysis, setAnalysis] = useState<Analysis>({ kind: 'none' });
  const [selected, setSelected] = useState<string | null>(null);
  const [autoPause, setAutoPause] = useState(props.initialAutoPause ?? new URLSearchParams(window.location.search).get('autoPause') === '1');
  const [speed, setSpeed] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const ended = useRef(false);
  const analyzedRefresh = useRef(props.refreshKey);
  const wasActive = useRef(false);

  // The poll: one request at a time, the next one half a second after each answer.
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const next = await invoke('get_mpv_playback', {});
        if (stopped) return;
        setPollError(false);
        setPlayback(next);
        if (next.active) {
          wasActive.current = true;
          setSeenActive(true);
        } else if (wasActive.current) {
          ended.current = true;
        }
      } catch {
        if (!stopped) setPollError(true);
      }
      if (!stopped && !ended.current) timer = setTimeout(() => void poll(), pollMs);
    };
    void poll();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [pollMs]);

  useEffect(() => listen<boolean>('auto-pause-changed', (value) => setAutoPause(Boolean(value))), []);

  const phase = phaseOf(playback, seenActive);
  const token = playback?.cueToken ?? null;

  // The breakdown of the line playback paused on, asked once per line.
  useEffect(() => {
    if (phase !== 'paused' || !token || !playback?.cueAnalyzable) return;
    const refresh = analyzedRefresh.current !== props.refreshKey;
    if (analysis.kind !== 'none' && analysis.token === token && !refresh) return;
    analyzedRefresh.current = props.refreshKey;
    const keep = refresh && analysis.kind === 'ready' && analysis.token === token ? selected : null;
    if (!keep) {
      setAnalysis({ kind: 'loading', token });
      setSelected(null);
    }
    invoke('analyze_current_subtitle_line', { cueToken: token })
      .then((line) => {
        setAnalysis({ kind: 'ready', token, line });
        const first = line.tokens.find((t) => t.role === 'lexical') ?? line.tokens[0];
        setSelected(keep && line.tokens.some((t) => t.id === keep) ? keep : first ? first.id : null);
      })
      .catch((e) => setAnalysis({ kind: 'failed', token, error: playerErrorText(e) }));
  }, [phase, token, playback?.cueAnalyzable, props.refreshKey]);

  const run = useCallback(async (work: () => Promise<unknown>) => {
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(playerErrorText(e));
    }
  }, []);

  const togglePause = () => void run(() => invoke('set_mpv_paused', { paused: !(playback?.paused ?? false) }));
  const seek = (offset: -1 | 0 | 1) => {
    if (token) void run(() => invoke('seek_current_subtitle', { cueToken: token, offset }));
  };
  const chooseSpeed = (value: number) => {
    setSpeed(value);
    void run(() => invoke('set_mpv_speed', { speed: value }));
  };
  const chooseAutoPause = (value: boolean) => {
    setAutoPause(value);
    void run(() => invoke('set_auto_pause', { enabled: value }));
  };
  const endStudy = () => void run(() => invoke('exit_study_layout', {}));

  useWindowKeys((event) => {
    const target = event.target as HTMLElement | null;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT' || target.tagName === 'BUTTON')) return;
    if (phase === 'ended' || phase === 'starting') return;
    if (event.key === ' ') {
      event.preventDefault();
      togglePause();
    } else if (event.key === 'ArrowLeft') seek(-1);
    else if (event.key === 'ArrowRight') seek(1);
    else if (event.key === 'r' || event.key === 'R') seek(0);
  });

  const line = analysis.kind === 'ready' && analysis.token === token && phase === 'paused' ? analysis.line : null;
  const chosen = line?.tokens.find((t) => t.id === selected) ?? null;
  const live = phase !== 'ended' && phase !== 'starting';

  return (
    <main class="companion" aria-label="Study companion">
      <header class="companion-status">
        <span class={`phase phase-${phase}`} role="status" data-testid="companion-phase">
          {PHASE_TEXT[phase]}
        </span>
        {live && (
          <button type="button" class="secondary-button end-study" onClick={endStudy}>
            End study
          </button>
        )}
      </header>
      {pollError && (
        <p class="error" role="alert">
          Yarno lost touch with the player. Trying again…
        </p>
      )}

      <section class="companion-line" aria-label="Current line">
        {phase === 'ended' && <p class="secondary">Close this window or start another episode from the library.</p>}
        {phase === 'starting' && <p class="secondary">The line you pause on shows here, word by word.</p>}
        {phase === 'playing' &&
          (playback?.currentCue ? (
            <p class="line-text playing" lang="ja">
              {playback.currentCue}
            </p>
          ) : (
            <p class="secondary">No line on screen.</p>
          ))}
        {phase === 'no-line' && <p class="secondary">No line on screen. Go to the next line to study it.</p>}
        {phase === 'paused' && !playback?.cueAnalyzable && (
          <p class="line-text" lang="ja">
            {playback?.currentCue}
          </p>
        )}
        {phase === 'paused' && playback?.cueAnalyzable && analysis.kind === 'loading' && (
          <p class="secondary" aria-busy="true">
            Breaking the line down…
          </p>
        )}
        {phase === 'paused' && analysis.kind === 'failed' && analysis.token === token && (
          <p class="error" role="alert">
            {analysis.error || GENERIC_ERROR}
          </p>
        )}
        {line && (
          <div class="line-words" role="listbox" aria-label="Words of the line" lang="ja">
            {line.tokens.map((t) => (
              <button
                type="button"
                role="option"
                key={t.id}
                aria-selected={t.id === selected ? 'true' : 'false'}
                class={`line-word state-${t.studyState} role-${t.role}`}
                onClick={() => setSelected(t.id)}
              >
                {t.reading && t.reading !== t.surface && t.role === 'lexical' && <span class="line-word-reading">{t.reading}</span>}
                <span class="line-word-surface">{t.surface}</span>
              </button>
            ))}
          </div>
        )}
        {line && (
          <div class="line-actions">
            <TranslateWithAi cueToken={token} />
          </div>
        )}
        {phase === 'paused' && token && <LineTranslation key={token} cueToken={token} />}
      </section>

      {line && chosen && <WordPanel token={chosen} line={line} actions={actions} />}
      {line && props.children}

      {live && (
        <section class="companion-controls" aria-label="Playback">
          <div class="control-row">
            <button type="button" class="secondary-button" disabled={!token} onClick={() => seek(-1)} aria-label="Previous line" title="Previous line (←)">
              <Icon name="previous" />
            </button>
            <button type="button" class="secondary-button" disabled={!token} onClick={() => seek(0)} aria-label="Replay line" title="Replay line (R)">
              <Icon name="replay" />
            </button>
            <button type="button" class="primary play-pause" onClick={togglePause} aria-label={playback?.paused ? 'Play' : 'Pause'} title="Play or pause (Space)">
              <Icon name={playback?.paused ? 'play' : 'pause'} />
            </button>
            <button type="button" class="secondary-button" disabled={!token} onClick={() => seek(1)} aria-label="Next line" title="Next line (→)">
              <Icon name="next" />
            </button>
          </div>
          <div class="control-row">
            <label class="speed">
              Speed
              <select value={String(speed)} onChange={(e) => chooseSpeed(Number((e.currentTarget as HTMLSelectElement).value))}>
                {SPEEDS.map((s) => (
                  <option key={s} value={String(s)}>
                    {s}×
                  </option>
                ))}
              </select>
            </label>
            <label class="toggle auto-pause">
              <input type="checkbox" checked={autoPause} onChange={(e) => chooseAutoPause((e.currentTarget as HTMLInputElement).checked)} />
              Pause after each line
            </label>
          </div>
          {error && (
            <p class="error" role="alert">
              {error}
            </p>
          )}
        </section>
      )}
    </main>
  );
}
