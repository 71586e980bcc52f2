// The WaniKani side of the Review page: sync, start a session with the saved settings, answer
// one question at a time (romaji becomes kana in reading answers), see the receipt and, after a
// miss, the item's help, undo that miss once, or abandon the session.
import { useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { routeHref } from '../shell/routes';
import {
  audioBlob,
  errorCode,
  errorSentence,
  type IncorrectHelp,
  type OfficialAnswerReceipt,
  type OfficialReviewPrompt,
  type SyncReceipt,
  type TextSegment,
} from '../wanikani/commands';
import { toKana } from '../wanikani/kana';
import { CharacterImage } from './CharacterImage';
import './official-review.css';

export const MAX_ANSWER_CHARS = 256;

type Problem = { text: string; code: string };

// The sync's time in the learner's own clock; the raw text when it does not parse.
function syncTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : time.toLocaleString();
}

function problemOf(error: unknown): Problem {
  return { text: errorSentence(error), code: errorCode(error) };
}

function Segments({ segments }: { segments: TextSegment[] }) {
  // Provider text is shown as text: tag-like content stays visible characters.
  return (
    <p class="wk-segments">
      {segments.map((s, i) => (
        <span key={i} class={`wk-segment wk-segment-${s.kind}`}>
          {s.text}
        </span>
      ))}
    </p>
  );
}

function Help({ help }: { help: IncorrectHelp }) {
  return (
    <section class="wk-help" aria-label="Help" data-testid="wk-help">
      {help.characterImage && <CharacterImage image={help.characterImage} size="help" />}
      <p>
        Level {help.level} · {help.subjectType.replace('_', ' ')} · {help.question}
      </p>
      {help.partsOfSpeech.length > 0 && <p>{help.partsOfSpeech.join(', ')}</p>}
      <p>Meanings: {help.meanings.join(', ')}</p>
      {help.readingGroups.map((g, i) => (
        <p key={i}>
          {g.label}:{' '}
          <span lang="ja">{g.readings.join('、')}</span>
        </p>
      ))}
      {help.mnemonic.length > 0 && <Segments segments={help.mnemonic} />}
      {help.hint.length > 0 && <Segments segments={help.hint} />}
    </section>
  );
}

export function OfficialReview() {
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [sync, setSync] = useState<SyncReceipt | null>(null);
  const [prompt, setPrompt] = useState<OfficialReviewPrompt | null>(null);
  const [nothingDue, setNothingDue] = useState(false);
  const [receipt, setReceipt] = useState<OfficialAnswerReceipt | null>(null);
  const [undoFor, setUndoFor] = useState<string | null>(null);
  const [answer, setAnswer] = useState('');
  const [confirming, setConfirming] = useState(false);
  const composing = useRef(false);
  const [audioUrl, setAudioUrl] = useState<string | null>(null);
  const [audioOn, setAudioOn] = useState<boolean | null>(null);

  const showAudio = (url: string | null) =>
    setAudioUrl((old) => {
      if (old) URL.revokeObjectURL(old);
      return url;
    });

  // After a correct reading of a word, its recorded pronunciation, when the session plays it.
  const playPronunciation = async (answered: OfficialReviewPrompt) => {
    const on = audioOn ?? answered.sessionSettings?.pronunciationAudioEnabled ?? false;
    if (!on || answered.question !== 'reading') return;
    if (answered.subjectType !== 'vocabulary' && answered.subjectType !== 'kana_vocabulary') return;
    try {
      const audio = await invoke('official_pronunciation_audio', { attemptId: answered.attemptId });
      if (audio) showAudio(URL.createObjectURL(audioBlob(audio)));
    } catch {
      // No recording is no problem for the review itself.
    }
  };

  const switchAudio = (enabled: boolean) =>
    run('Saving…', async () => {
      if (!prompt) return;
      await invoke('set_official_session_pronunciation_audio', { attemptId: prompt.attemptId, enabled });
      setAudioOn(enabled);
    });

  const run = async (label: string, work: () => Promise<void>) => {
    setBusy(label);
    setProblem(null);
    try {
      await work();
    } catch (error) {
      setProblem(problemOf(error));
    } finally {
      setBusy(null);
    }
  };

  const doSync = () =>
    run('Syncing WaniKani…', async () => {
      setSync(await invoke('sync_wanikani', {}));
    });

  const start = () =>
    run('Starting the review… With a session open this syncs first and can take about a minute.', async () => {
      const settings = await invoke('get_official_review_settings', {});
      const next = await invoke('start_official_review', { settings });
      setPrompt(next);
      setNothingDue(next === null);
      setReceipt(null);
      setUndoFor(null);
      setAnswer('');
      setAudioOn(null);
    });

  const submit = async (event: Event) => {
    event.preventDefault();
    if (!prompt || busy) return;
    const typed = prompt.question === 'reading' ? toKana(answer, true) : answer;
    if (typed.trim() === '' || [...typed].length > MAX_ANSWER_CHARS) {
      setProblem({ text: 'Type an answer of at most 256 characters.', code: '' });
      return;
    }
    const attemptId = prompt.attemptId;
    await run('Checking…', async () => {
      try {
        const answered = prompt;
        const result = await invoke('submit_official_answer', { attemptId, answer: typed });
        setReceipt(result);
        showAudio(null);
        if (result.correct) void playPronunciation(answered);
        setUndoFor(result.correct ? null : result.nextPrompt?.attemptId ?? null);
        setUndoAttempt(result.correct ? null : attemptId);
        setPrompt(result.nextPrompt);
        setNothingDue(result.nextPrompt === null);
        setAnswer('');
      } catch (error) {
        const code = errorCode(error);
        if (code === 'WANIKANI_REJECTED' || code === 'WANIKANI_AMBIGUOUS') {
          // The item is settled one way or the other; the session goes on.
          setReceipt(null);
          const next = await invoke('start_official_review', { settings: await invoke('get_official_review_settings', {}) });
          setPrompt(next);
          setNothingDue(next === null);
          setAnswer('');
        }
        throw error;
      }
    });
  };

  const [undoAttempt, setUndoAttempt] = useState<string | null>(null);
  const undo = () =>
    run('Undoing…', async () => {
      if (!undoAttempt) return;
      const fresh = await invoke('undo_official_answer', { attemptId: undoAttempt });
      setPrompt(fresh);
      setReceipt(null);
      setUndoFor(null);
      setUndoAttempt(null);
    });

  const abandon = () =>
    run('Abandoning…', async () => {
      if (!prompt) return;
      setConfirming(false);
      await invoke('abandon_official_review', { attemptId: prompt.attemptId });
      setPrompt(null);
      setReceipt(null);
      setUndoFor(null);
      setUndoAttempt(null);
    });

  const onInput = (event: Event) => {
    const target = event.target as HTMLInputElement;
    // Text being composed by an input method is left alone until it is committed.
    const raw = target.value;
    setAnswer(prompt?.question === 'reading' && !composing.current ? toKana(raw, false) : raw);
  };

  return (
    <section class="wk-review" aria-labelledby="wk-review-heading">
      <h2 id="wk-review-heading">WaniKani</h2>
      <div class="wk-actions">
        <button type="button" class="secondary-button" onClick={doSync} disabled={busy !== null}>
          Sync WaniKani
        </button>
        {!prompt && (
          <button type="button" class="primary" onClick={start} disabled={busy !== null}>
            Start WaniKani review
          </button>
        )}
      </div>
      {busy && (
        <p role="status" class="secondary">
          {busy}
        </p>
      )}
      {sync && (
        <p data-testid="wk-sync">
          Synced {sync.imported} due {sync.imported === 1 ? 'item' : 'items'} at {syncTime(sync.syncedAt)}.
        </p>
      )}
      {problem && (
        <div role="alert">
          <p class="error">{problem.text}</p>
          {(problem.code === 'WANIKANI_SYNC_AUTHORIZATION' || problem.code === 'WANIKANI_SYNC_CREDENTIAL') && (
            <a href={routeHref('settings', 'wanikani')}>Open Settings → WaniKani</a>
          )}
          {problem.code === 'WANIKANI_SYNC_REQUIRED' && (
            <button type="button" class="secondary-button" onClick={doSync}>
              Sync now
            </button>
          )}
        </div>
      )}
      {nothingDue && !prompt && <p>Nothing is due on WaniKani right now.</p>}
      {receipt && (
        <div class={receipt.correct ? 'wk-receipt wk-correct' : 'wk-receipt wk-wrong'} data-testid="wk-receipt">
          <p>{receipt.message}</p>
          <p>
            Answer: <span lang="ja">{receipt.acceptedAnswer}</span>
          </p>
        </div>
      )}
      {audioUrl && <audio src={audioUrl} autoPlay controls data-testid="wk-audio" />}
      {receipt?.incorrectHelp && <Help help={receipt.incorrectHelp} />}
      {prompt && (
        <form class="wk-prompt" onSubmit={submit}>
          <p class="wk-source">{prompt.sourceLabel}</p>
          <p class={`wk-characters wk-${prompt.subjectType ?? 'item'}`} lang="ja" data-testid="wk-characters">
            {prompt.characters === '' ? (
              <CharacterImage image={prompt.characterImage} size="prompt" />
            ) : (
              prompt.characters
            )}
          </p>
          <label for="wk-answer">{prompt.question === 'reading' ? 'Reading' : 'Meaning'}</label>
          <input
            id="wk-answer"
            lang={prompt.question === 'reading' ? 'ja' : undefined}
            value={answer}
            maxLength={MAX_ANSWER_CHARS}
            autoComplete="off"
            onInput={onInput}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={(e) => {
              composing.current = false;
              onInput(e);
            }}
          />
          <button type="submit" class="primary" disabled={busy !== null}>
            Answer
          </button>
          <p>
            {prompt.batchPromptsComplete ?? 0}/{prompt.batchPrompts ?? 0} · {prompt.remaining} remaining
          </p>
          {undoFor !== null && undoAttempt && (
            <button type="button" class="secondary-button" onClick={undo} disabled={busy !== null}>
              Undo
            </button>
          )}
          <label class="wk-audio-switch">
            <input
              type="checkbox"
              checked={audioOn ?? prompt.sessionSettings?.pronunciationAudioEnabled ?? false}
              onChange={(e) => void switchAudio((e.target as HTMLInputElement).checked)}
            />{' '}
            Play pronunciations in this session
          </label>
          {!confirming ? (
            <button
              type="button"
              class="secondary-button"
              onClick={() => setConfirming(true)}
              disabled={busy !== null}
            >
              Abandon session
            </button>
          ) : (
            <span>
              Abandon this session?{' '}
              <button type="button" class="danger-button" onClick={abandon}>
                Yes, abandon
              </button>{' '}
              <button type="button" class="secondary-button" onClick={() => setConfirming(false)}>
                Keep reviewing
              </button>
            </span>
          )}
        </form>
      )}
    </section>
  );
}
