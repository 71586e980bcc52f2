// One episode: its files, its anime link, and its most frequent words twelve at a time, with
// the actions that point it at a moved video, correct or remove its anime link.
import { ImportedNotice } from '../anime_import/importedNotice';
import { ExplainWord } from '../ai/ExplainWord';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { routeHref } from '../shell/routes';
import type { AnimeEpisodeLink, EpisodeDetail, EpisodeKind, EpisodeVocabulary } from './commands';
import { CoverImage } from './CoverImage';
import { EpisodeWordActions } from '../episode_cards/EpisodeWordActions';
import { episodePlace, formatDate, libraryErrorText, providerLine, subtitleStatus, WORD_STATE_LABELS } from './format';
import '../anilist/commands';
import '../player/commands';
import { playerErrorText } from '../player/format';
import './library.css';

const MAX_WORD_OFFSET = 10_000;

type ProgressAction = 'mark' | 'undo' | 'send' | 'skip';
const PROGRESS_COMMANDS = {
  mark: 'mark_episode_watched',
  undo: 'undo_last_episode_completion',
  send: 'retry_episode_anilist_progress',
  skip: 'skip_episode_anilist_progress',
} as const;
const PROGRESS_DONE: Record<ProgressAction, string> = {
  mark: 'Marked as watched.',
  undo: 'The last completion was undone.',
  send: 'Checked with AniList.',
  skip: 'AniList progress for this episode was skipped.',
};

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; detail: EpisodeDetail };
type Outcome = { kind: 'done'; text: string } | { kind: 'error'; text: string } | null;

function VocabularyCounts({ vocabulary }: { vocabulary: EpisodeVocabulary }) {
  const counts: [string, number][] = [
    ['Words in the episode', vocabulary.totalOccurrences],
    ['Different words', vocabulary.uniqueWords],
    ['Known from WaniKani', vocabulary.wanikaniWords],
    ['With a Yarno card', vocabulary.nativeFsrsWords],
    ['Not studied yet', vocabulary.untrackedWords],
  ];
  return (
    <dl class="vocabulary-counts">
      {counts.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value.toLocaleString('en-GB')}</dd>
        </div>
      ))}
    </dl>
  );
}

function WordPager(props: { episodeId: string; first: EpisodeVocabulary }) {
  const [page, setPage] = useState(props.first);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const go = async (offset: number) => {
    if (loading) return;
    setLoading(true);
    setError(null);
    try {
      setPage(await invoke('get_episode_word_page', { episodeId: props.episodeId, wordOffset: offset }));
    } catch (e) {
      setError(libraryErrorText(e));
    } finally {
      setLoading(false);
    }
  };

  const limit = page.wordLimit > 0 ? page.wordLimit : 12;
  const from = page.wordTotal === 0 ? 0 : Math.min(page.wordOffset + 1, page.wordTotal);
  const to = Math.min(page.wordOffset + page.frequentWords.length, page.wordTotal);
  const previous = Math.max(0, page.wordOffset - limit);
  const next = page.wordOffset + limit;
  const hasNext = next < page.wordTotal && next <= MAX_WORD_OFFSET;

  return (
    <div class="word-pager" aria-busy={loading}>
      <VocabularyCounts vocabulary={page} />
      {page.frequentWords.length === 0 ? (
        <p class="secondary">No words on this page.</p>
      ) : (
        <ol class="word-list" start={page.wordOffset + 1} aria-label="Frequent words">
          {page.frequentWords.map((word) => (
            <li key={word.normalized} class="word" data-state={word.state}>
              <span class="word-text" lang="ja">
                {word.raw}
              </span>
              <span class="word-meaning">{word.dictionaryMeaning ?? '—'}</span>
              <ExplainWord episodeId={props.episodeId} word={word.normalized} raw={word.raw} />
              <span class="word-facts">
                <span class={`word-state state-${word.state}`}>{WORD_STATE_LABELS[word.state] ?? word.state}</span>
                <span class="word-count">×{word.occurrences}</span>
                {word.character && (
                  <span class="word-character">
                    Character: <span lang="ja">{word.character.displayName}</span>
                  </span>
                )}
              </span>
              <EpisodeWordActions episodeId={props.episodeId} word={word} wordOffset={page.wordOffset} onPage={setPage} />
            </li>
          ))}
        </ol>
      )}
      <nav class="pager" aria-label="Word pages">
        <button type="button" class="secondary-button" disabled={loading || page.wordOffset === 0} onClick={() => void go(previous)}>
          Previous
        </button>
        <span class="pager-position" data-testid="word-range" aria-live="polite">
          {page.wordTotal === 0 ? 'No words' : `Words ${from}–${to} of ${page.wordTotal}`}
        </span>
        <button type="button" class="secondary-button" disabled={loading || !hasNext} onClick={() => void go(next)}>
          Next
        </button>
      </nav>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function LinkCorrection(props: { link: AnimeEpisodeLink; busy: boolean; onSave: (season: number, number: string, kind: EpisodeKind) => void; onCancel: () => void }) {
  const [season, setSeason] = useState(String(props.link.seasonNumber));
  const [number, setNumber] = useState(props.link.episodeNumber);
  const [kind, setKind] = useState<EpisodeKind>(props.link.episodeKind);
  const [invalid, setInvalid] = useState<string | null>(null);
  const submit = (event: Event) => {
    event.preventDefault();
    const seasonNumber = Number(season.trim());
    if (!/^\d+$/.test(season.trim()) || seasonNumber < 1 || seasonNumber > 1000) {
      setInvalid('The season is a whole number from 1 to 1000.');
      return;
    }
    if (!/^(0|[1-9]\d*)(\.\d*[1-9])?$/.test(number.trim()) || number.trim().length > 16) {
      setInvalid('The episode number is written like 1, 12 or 6.5, without leading zeros.');
      return;
    }
    setInvalid(null);
    props.onSave(seasonNumber, number.trim(), kind);
  };
  return (
    <form class="link-correction" onSubmit={submit} noValidate>
      <div class="field">
        <label for="link-season">Season</label>
        <input id="link-season" type="text" inputMode="numeric" value={season} onInput={(e) => setSeason((e.currentTarget as HTMLInputElement).value)} />
      </div>
      <div class="field">
        <label for="link-number">Episode number</label>
        <input id="link-number" type="text" inputMode="decimal" value={number} onInput={(e) => setNumber((e.currentTarget as HTMLInputElement).value)} />
      </div>
      <div class="field">
        <label for="link-kind">Kind</label>
        <select id="link-kind" value={kind} onChange={(e) => setKind((e.currentTarget as HTMLSelectElement).value as EpisodeKind)}>
          <option value="regular">Episode</option>
          <option value="special">Special</option>
          <option value="movie">Movie</option>
        </select>
      </div>
      {invalid && (
        <p class="field-error" role="alert">
          {invalid}
        </p>
      )}
      <div class="actions">
        <button type="submit" class="primary" disabled={props.busy}>
          Save
        </button>
        <button type="button" class="secondary-button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}

const COMPLETION_REASONS: Record<string, string> = {
  eof: 'played to the end',
  coverage: 'played through',
  manual: 'marked by hand',
};

function AnimeCard(props: {
  link: AnimeEpisodeLink;
  busy: boolean;
  onUnlink: () => void;
  onCorrect: (season: number, number: string, kind: EpisodeKind) => void;
  onProgress: (action: ProgressAction) => void;
}) {
  const { link } = props;
  const [mode, setMode] = useState<'view' | 'confirm-unlink' | 'correct'>('view');
  const provider = providerLine(link);
  return (
    <article class="card anime-card" aria-labelledby="anime-heading">
      <CoverImage url={link.coverImageUrl} title={link.seriesTitle} large />
      <div class="anime-text">
        <p class="eyebrow">Anime</p>
        <h2 id="anime-heading" lang="ja">
          {link.seriesTitle}
        </h2>
        <p class="secondary">
          {episodePlace(link)}
          {provider && ` · ${provider}`}
        </p>
        {link.characters.length > 0 && (
          <p class="episode-characters">
            Characters: <span lang="ja">{link.characters.map((c) => c.displayName).join('、')}</span>
          </p>
        )}
        {link.providerKey === 'anilist' && link.providerMediaId && (
          <p>
            <a class="anime-detail-link" href={routeHref('anime', link.providerMediaId)}>
              About this anime
            </a>
          </p>
        )}
        {link.completion && (
          <p class="secondary" data-testid="completion">
            Watched {formatDate(link.completion.completedAt)}
            {COMPLETION_REASONS[link.completion.completionReason] && ` · ${COMPLETION_REASONS[link.completion.completionReason]}`}
          </p>
        )}
        {link.progressSync && (
          <p class={`progress-sync progress-${link.progressSync.state}`} data-testid="progress-sync">
            {link.progressSync.message}
            {link.progressSync.lastError && <span class="progress-detail secondary"> ({link.progressSync.lastError})</span>}
          </p>
        )}
        {mode === 'view' && (
          <div class="actions progress-actions">
            {link.completion ? (
              <button type="button" class="secondary-button" disabled={props.busy} onClick={() => props.onProgress('undo')}>
                Undo last completion
              </button>
            ) : (
              <button type="button" class="primary" disabled={props.busy} onClick={() => props.onProgress('mark')}>
                Mark watched
              </button>
            )}
            {(link.progressSync?.state === 'needsConfirmation' || link.progressSync?.state === 'failed') && (
              <>
                <button type="button" class="primary" disabled={props.busy} onClick={() => props.onProgress('send')}>
                  Send to AniList now
                </button>
                <button type="button" class="secondary-button" disabled={props.busy} onClick={() => props.onProgress('skip')}>
                  Skip
                </button>
              </>
            )}
          </div>
        )}
        {mode === 'view' && (
          <div class="actions">
            <button type="button" class="secondary-button" disabled={props.busy} onClick={() => setMode('correct')}>
              Correct episode number
            </button>
            <button type="button" class="secondary-button danger" disabled={props.busy} onClick={() => setMode('confirm-unlink')}>
              Unlink anime
            </button>
          </div>
        )}
        {mode === 'confirm-unlink' && (
          <div class="confirm" role="group" aria-label="Unlink anime">
            <p>
              Unlink this episode from <span lang="ja">{link.seriesTitle}</span>? AniList progress that has not been sent
              for it will not be sent.
            </p>
            <div class="actions">
              <button type="button" class="primary danger" disabled={props.busy} onClick={() => { setMode('view'); props.onUnlink(); }}>
                Unlink
              </button>
              <button type="button" class="secondary-button" onClick={() => setMode('view')}>
                Keep the link
              </button>
            </div>
          </div>
        )}
        {mode === 'correct' && (
          <LinkCorrection
            link={link}
            busy={props.busy}
            onCancel={() => setMode('view')}
            onSave={(season, number, kind) => {
              setMode('view');
              props.onCorrect(season, number, kind);
            }}
          />
        )}
      </div>
    </article>
  );
}

export function EpisodePage({ episodeId }: { episodeId: string | null }) {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [autoPause, setAutoPause] = useState(true);
  const heading = useRef<HTMLHeadingElement>(null);

  const refresh = useCallback(async () => {
    if (!episodeId) {
      setLoad({ kind: 'failed', error: libraryErrorText('INVALID_MEDIA:') });
      return;
    }
    try {
      setLoad({ kind: 'loaded', detail: await invoke('get_episode_detail', { episodeId }) });
    } catch (error) {
      setLoad({ kind: 'failed', error: libraryErrorText(error) });
    }
  }, [episodeId]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // No events tell the page about background progress passes or a finished playback: read the
  // page again whenever the window comes back to the front.
  useEffect(() => {
    const again = () => void refresh();
    window.addEventListener('focus', again);
    return () => window.removeEventListener('focus', again);
  }, [refresh]);

  const loaded = load.kind === 'loaded';
  useEffect(() => {
    if (loaded) heading.current?.focus();
  }, [loaded]);

  // Runs a command that changes the episode; after a failure the page is read again, since the
  // change may be stored although its answer failed.
  const change = async (run: () => Promise<EpisodeDetail | null>, done: string, errorText = libraryErrorText) => {
    if (busy) return;
    setBusy(true);
    setOutcome(null);
    try {
      const detail = await run();
      if (detail) {
        setLoad({ kind: 'loaded', detail });
        setOutcome({ kind: 'done', text: done });
      }
    } catch (error) {
      setOutcome({ kind: 'error', text: errorText(error) });
      await refresh();
    } finally {
      setBusy(false);
    }
  };

  // The study layout answers only when the playback has ended.
  const [studying, setStudying] = useState(false);
  const study = async () => {
    if (busy || !episodeId) return;
    setStudying(true);
    await change(
      async () => (await invoke('watch_episode_in_study_layout', { episodeId, autoPause })).episode,
      'The study session has ended.',
      playerErrorText,
    );
    setStudying(false);
  };

  const back = (
    <a class="back-link" href={routeHref('library')}>
      ← Library
    </a>
  );
  if (load.kind === 'loading') {
    return (
      <section class="episode-page" aria-busy="true">
        {back}
        <p class="secondary">Loading the episode…</p>
      </section>
    );
  }
  if (load.kind === 'failed') {
    return (
      <section class="episode-page">
        {back}
        <p class="error" role="alert">
          {load.error}
        </p>
        <div class="actions">
          <button type="button" class="secondary-button" onClick={() => void refresh()}>
            Try again
          </button>
        </div>
      </section>
    );
  }

  const { episode, animeLink, vocabulary } = load.detail;
  const id = episode.episodeId;
  const subtitles = subtitleStatus(episode);
  const playable = episode.subtitleReady && episode.mediaAvailable;
  return (
    <section class="episode-page" aria-labelledby="episode-heading" aria-busy={busy}>
      {back}
      <header class="page-header">
        <div>
          <h1 id="episode-heading" lang="ja" tabIndex={-1} ref={heading}>
            {episode.title}
          </h1>
          <p class="episode-badges">
            <span class={`badge badge-${subtitles.tone}`}>{subtitles.label}</span>
            <span class={`badge badge-${episode.mediaAvailable ? 'ok' : 'warn'}`}>
              {episode.mediaAvailable ? 'Video found' : 'Video missing'}
            </span>
            <span class="episode-opened">
              {episode.lastOpenedAt ? `Opened ${formatDate(episode.lastOpenedAt)}` : 'Never opened'}
            </span>
          </p>
        </div>
        <div class="page-actions">
          <button
            type="button"
            class={episode.mediaAvailable ? 'secondary-button' : 'primary'}
            disabled={busy}
            onClick={() => void change(() => invoke('relink_episode_media', { episodeId: id }), 'The episode now plays the chosen video.')}
          >
            {episode.mediaAvailable ? 'Choose another video…' : 'Find the moved video…'}
          </button>
        </div>
      </header>
      <ImportedNotice episodeId={id} />
      {studying && (
        <p class="status" role="status">
          Studying in mpv. The companion window shows each line you pause on; close either window to end.
        </p>
      )}
      {outcome && !studying && (
        <p class={outcome.kind === 'error' ? 'error' : 'status'} role={outcome.kind === 'error' ? 'alert' : 'status'}>
          {outcome.text}
        </p>
      )}
      <div class="watch-actions" role="group" aria-label="Watch">
        <button
          type="button"
          class="primary"
          disabled={busy || !playable}
          title={playable ? 'mpv on one side, the companion window with each paused line beside it' : undefined}
          onClick={() => void study()}
        >
          {studying ? 'Studying…' : 'Study'}
        </button>
        <button
          type="button"
          class="secondary-button"
          disabled={busy || !playable}
          title={playable ? undefined : 'Pair subtitles and keep the video where it is to watch this episode.'}
          onClick={() => void change(() => invoke('watch_episode_in_mpv', { episodeId: id, autoPause }), 'The episode is playing in mpv.', playerErrorText)}
        >
          Watch
        </button>
        <label class="toggle">
          <input type="checkbox" checked={autoPause} onChange={(e) => setAutoPause((e.currentTarget as HTMLInputElement).checked)} />
          Pause after each line
        </label>
      </div>
      <div class="subtitle-actions" role="group" aria-label="Subtitles">
        {!episode.subtitleReady ? (
          <button
            type="button"
            class="primary"
            disabled={busy}
            onClick={() => void change(() => invoke('pair_episode_subtitles', { episodeId: id }), 'The subtitles are paired with this episode.', playerErrorText)}
          >
            Pair Japanese subtitles…
          </button>
        ) : (
          <>
            {!episode.subtitleSourceAvailable && (
              <button
                type="button"
                class="primary"
                disabled={busy}
                onClick={() => void change(() => invoke('relink_episode_subtitles', { episodeId: id }), 'The subtitles were found at their new place.', playerErrorText)}
              >
                Find the moved subtitles…
              </button>
            )}
            <button
              type="button"
              class="secondary-button"
              disabled={busy}
              onClick={() => void change(() => invoke('replace_episode_subtitles', { episodeId: id }), 'The episode now uses the chosen subtitles.', playerErrorText)}
            >
              Replace subtitles…
            </button>
          </>
        )}
      </div>
      {!episode.mediaAvailable && (
        <p class="secondary">Yarno cannot find this episode's video where it was. If you moved or renamed it, choose it again.</p>
      )}
      {animeLink && (
        <AnimeCard
          link={animeLink}
          busy={busy}
          onProgress={(action) => void change(() => invoke(PROGRESS_COMMANDS[action], { episodeId: id }), PROGRESS_DONE[action])}
          onUnlink={() => void change(() => invoke('unlink_episode_anime', { episodeId: id }), 'The anime link was removed.')}
          onCorrect={(seasonNumber, episodeNumber, episodeKind) =>
            void change(
              () => invoke('update_episode_anime_link', { input: { episodeId: id, seasonNumber, episodeNumber, episodeKind } }),
              'The episode number was corrected.',
            )
          }
        />
      )}
      <section class="card vocabulary" aria-labelledby="vocabulary-heading">
        <p class="eyebrow">Vocabulary</p>
        <h2 id="vocabulary-heading">Frequent words</h2>
        {vocabulary ? (
          <WordPager key={`${id}/${vocabulary.wordTotal}`} episodeId={id} first={vocabulary} />
        ) : episode.subtitleReady ? (
          <p class="secondary">The words of these subtitles are not counted yet.</p>
        ) : (
          <p class="secondary">This episode has no subtitles yet. Once a Japanese SRT file is paired with it, its most frequent words show here.</p>
        )}
      </section>
    </section>
  );
}
