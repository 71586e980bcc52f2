// Review of the user's own cards, with WaniKani's official reviews beside them: one prompt at a time, "Show answer" (space) reveals the answer
// and reading, the four grades (buttons or keys 1–4) rate it, then the next prompt follows.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { CardImage, PlayAudioButton, reviewAudioLoader, reviewImageLoader } from '../cards/CardMedia';
import { errorText, type NativeRating, type NativeReviewPrompt } from '../cards/commands';
import { useWindowKeys } from '../shell/useWindowKeys';
import { OfficialReview } from './OfficialReview';

type View =
  | { kind: 'loading' }
  | { kind: 'failed'; error: string }
  | { kind: 'empty'; notice: string | null }
  | { kind: 'prompt'; prompt: NativeReviewPrompt; revealed: boolean; rating: boolean; notice: string | null };

export const GRADES: { rating: NativeRating; label: string; key: string }[] = [
  { rating: 'again', label: 'Again', key: '1' },
  { rating: 'hard', label: 'Hard', key: '2' },
  { rating: 'good', label: 'Good', key: '3' },
  { rating: 'easy', label: 'Easy', key: '4' },
];

function typingInto(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || !element.tagName) return false;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(element.tagName) || element.isContentEditable;
}

export function ReviewPage() {
  const [view, setView] = useState<View>({ kind: 'loading' });
  const live = useRef(true);

  const load = useCallback(async (notice: string | null = null) => {
    try {
      const prompt = await invoke('start_native_review', {});
      if (!live.current) return;
      setView(prompt ? { kind: 'prompt', prompt, revealed: false, rating: false, notice } : { kind: 'empty', notice });
    } catch (error) {
      if (live.current) setView({ kind: 'failed', error: errorText(error) });
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const reveal = () => setView((v) => (v.kind === 'prompt' && !v.revealed ? { ...v, revealed: true } : v));

  const rate = async (rating: NativeRating) => {
    if (view.kind !== 'prompt' || !view.revealed || view.rating) return;
    const attemptId = view.prompt.attemptId;
    setView({ ...view, rating: true });
    try {
      await invoke('rate_native_review', { attemptId, rating });
      await load();
    } catch (error) {
      // The attempt may have expired or its card changed: show the card as it is now.
      await load(`That rating was not saved: ${errorText(error)}`);
    }
  };

  useWindowKeys((event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || typingInto(event.target)) return;
    if (view.kind !== 'prompt') return;
    if (!view.revealed && (event.key === ' ' || event.code === 'Space')) {
      event.preventDefault();
      reveal();
      return;
    }
    const grade = GRADES.find((g) => g.key === event.key);
    if (view.revealed && grade) {
      event.preventDefault();
      void rate(grade.rating);
    }
  });

  return (
    <section class="review-page" aria-labelledby="review-heading">
      <h1 id="review-heading">Review</h1>
      {view.kind === 'loading' && <p class="secondary">Loading…</p>}
      {view.kind === 'failed' && (
        <div class="card">
          <p class="error" role="alert">
            {view.error}
          </p>
          <div class="actions">
            <button type="button" class="primary" onClick={() => void load()}>
              Try again
            </button>
          </div>
        </div>
      )}
      {view.kind === 'empty' && (
        <div class="card review-empty">
          {view.notice && (
            <p class="error" role="alert">
              {view.notice}
            </p>
          )}
          <h2>Nothing due</h2>
          <p class="secondary">Your own cards have no review waiting. Add cards on the Cards page.</p>
        </div>
      )}
      {view.kind === 'prompt' && <PromptCard view={view} onReveal={reveal} onRate={(r) => void rate(r)} />}
      <OfficialReview />
    </section>
  );
}

function PromptCard(props: {
  view: Extract<View, { kind: 'prompt' }>;
  onReveal: () => void;
  onRate: (rating: NativeRating) => void;
}) {
  const { prompt, revealed, rating, notice } = props.view;
  const reveal = useRef<HTMLButtonElement>(null);
  const answer = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The answer region takes focus rather than a grade, so that a second Space rates nothing.
    (revealed ? answer : reveal).current?.focus();
  }, [revealed, prompt.attemptId]);

  return (
    <article class="card review-card" data-attempt={prompt.attemptId}>
      {notice && (
        <p class="error" role="alert">
          {notice}
        </p>
      )}
      <div class="review-meta">
        <span class="eyebrow" data-testid="review-source">
          {prompt.sourceLabel}
        </span>
        <span class="status" data-testid="review-remaining">
          {prompt.remaining} due
        </span>
      </div>
      <p class="review-characters" lang="ja" data-testid="review-characters">
        {prompt.characters}
      </p>
      {prompt.contextSentence && (
        <p class="review-context" lang="ja">
          {prompt.contextSentence}
        </p>
      )}
      {prompt.contextTranslation && <p class="secondary review-translation">{prompt.contextTranslation}</p>}
      {prompt.audioAttachmentId && (
        <div class="review-audio">
          <PlayAudioButton key={prompt.attemptId} load={reviewAudioLoader(prompt.attemptId, prompt.audioAttachmentId)} />
        </div>
      )}
      {prompt.imageAttachmentSide === 'prompt' && <ReviewImage prompt={prompt} />}
      {revealed ? (
        <div class="review-answer" aria-live="polite" tabIndex={-1} ref={answer}>
          {prompt.imageAttachmentSide === 'answer' && <ReviewImage prompt={prompt} />}
          {prompt.acceptedReading && (
            <p class="review-reading" lang="ja" data-testid="review-reading">
              {prompt.acceptedReading}
            </p>
          )}
          <p class="review-meaning" data-testid="review-answer">
            {prompt.acceptedAnswer}
          </p>
          <div class="grades" role="group" aria-label="How well did you remember?">
            {GRADES.map((g) => (
              <button
                key={g.rating}
                type="button"
                class={`grade grade-${g.rating}`}
                data-rating={g.rating}
                disabled={rating}
                aria-keyshortcuts={g.key}
                onClick={() => props.onRate(g.rating)}
              >
                <span class="grade-label">{g.label}</span>
                <kbd>{g.key}</kbd>
              </button>
            ))}
          </div>
        </div>
      ) : (
        <div class="actions">
          <button ref={reveal} type="button" class="primary" data-testid="show-answer" aria-keyshortcuts="Space" onClick={props.onReveal}>
            Show answer <kbd>Space</kbd>
          </button>
        </div>
      )}
    </article>
  );
}

function ReviewImage({ prompt }: { prompt: NativeReviewPrompt }) {
  if (!prompt.imageAttachmentId) return null;
  return (
    <CardImage
      className="review-image"
      mediaKey={`${prompt.attemptId}/${prompt.imageAttachmentId}`}
      alt={prompt.imageAttachmentAlt}
      load={reviewImageLoader(prompt.attemptId, prompt.imageAttachmentId)}
    />
  );
}
