// The import dialog of a previewed draft: the AniList entries the files may belong to, best
// first, and one editable row per file (season, episode number, kind). The learner imports with
// the chosen match, without any, or cancels; an offline draft can only be imported without one.
// The draft expires on the back end; the dialog says until when and stops offering the import.
import { useEffect, useRef, useState } from 'preact/hooks';
import { GENERIC_ERROR, invoke } from '../bridge/invoke';
import type { EpisodeKind } from '../library/commands';
import { CoverImage } from '../library/CoverImage';
import { libraryErrorText } from '../library/format';
import type { AnimeImportDraft, AnimeImportProposal, AnimeImportReceipt } from './commands';
import {
  clockTime,
  CONFIDENCE_TEXT,
  corrections,
  evidenceText,
  initialValues,
  KIND_TEXT,
  rowProblem,
  type RowValues,
} from './format';
import './anime_import.css';

const NONE = 'none';

function ProposalChoice(props: { proposal: AnimeImportProposal; checked: boolean; onPick: () => void }) {
  const { proposal } = props;
  return (
    <label class="choice proposal" data-testid="import-proposal">
      <input type="radio" name="anime-match" value={proposal.proposalId} checked={props.checked} onChange={props.onPick} />
      <CoverImage url={proposal.coverImageUrl} title={proposal.title} />
      <span class="proposal-text">
        <span class="choice-label proposal-title" lang="ja">
          {proposal.title}
        </span>
        <span class="proposal-score">
          <span class={`badge confidence-${proposal.confidence}`}>{CONFIDENCE_TEXT[proposal.confidence] ?? proposal.confidence}</span>
          <span class="secondary">Score {proposal.score} of 100</span>
        </span>
        {proposal.evidence.length > 0 && (
          <span class="proposal-evidence">{proposal.evidence.map(evidenceText).join(' · ')}</span>
        )}
      </span>
    </label>
  );
}

function ItemRow(props: {
  index: number;
  total: number;
  title: string;
  values: RowValues;
  problem: string | null;
  disabled: boolean;
  onChange: (values: RowValues) => void;
}) {
  const { index, values } = props;
  const id = `import-row-${index}`;
  const set = (change: Partial<RowValues>) => props.onChange({ ...values, ...change });
  return (
    <li class="import-item" data-testid="import-item">
      <div class="import-item-title">
        <span class="secondary">
          File {index + 1} of {props.total}
        </span>
        <span class="episode-title" lang="ja">
          {props.title}
        </span>
      </div>
      <div class="import-item-fields">
        <label for={`${id}-season`}>
          Season
          <input
            id={`${id}-season`}
            type="text"
            inputMode="numeric"
            name="seasonNumber"
            value={values.season}
            maxLength={4}
            disabled={props.disabled}
            aria-invalid={props.problem?.startsWith('Season') ? 'true' : undefined}
            onInput={(e) => set({ season: (e.currentTarget as HTMLInputElement).value })}
          />
        </label>
        <label for={`${id}-episode`}>
          Number
          <input
            id={`${id}-episode`}
            type="text"
            inputMode="decimal"
            name="episodeNumber"
            value={values.episode}
            maxLength={16}
            disabled={props.disabled}
            aria-invalid={props.problem?.startsWith('Episode') ? 'true' : undefined}
            onInput={(e) => set({ episode: (e.currentTarget as HTMLInputElement).value })}
          />
        </label>
        <label for={`${id}-kind`}>
          Kind
          <select
            id={`${id}-kind`}
            name="episodeKind"
            value={values.kind}
            disabled={props.disabled}
            onChange={(e) => set({ kind: (e.currentTarget as HTMLSelectElement).value as EpisodeKind })}
          >
            {(Object.keys(KIND_TEXT) as EpisodeKind[]).map((kind) => (
              <option key={kind} value={kind}>
                {KIND_TEXT[kind]}
              </option>
            ))}
          </select>
        </label>
      </div>
      {props.problem && (
        <p class="field-error" id={`${id}-problem`}>
          {props.problem}
        </p>
      )}
    </li>
  );
}

export function AnimeImportDialog(props: {
  draft: AnimeImportDraft;
  onImported: (receipt: AnimeImportReceipt) => void;
  onClosed: () => void;
  // The current time in milliseconds; the page's clock unless a test gives its own.
  now?: () => number;
}) {
  const { draft } = props;
  const now = props.now ?? Date.now;
  const [choice, setChoice] = useState<string>(draft.proposals[0]?.proposalId ?? NONE);
  const [values, setValues] = useState<Record<string, RowValues>>(() =>
    Object.fromEntries(draft.items.map((item) => [item.selectionId, initialValues(item)])),
  );
  const [checked, setChecked] = useState(false);
  const [busy, setBusy] = useState<'import' | 'cancel' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const expiresAt = new Date(draft.expiresAt).getTime();
  const [expired, setExpired] = useState(() => now() >= expiresAt);
  const heading = useRef<HTMLHeadingElement>(null);
  const root = useRef<HTMLFormElement>(null);

  useEffect(() => heading.current?.focus(), []);
  useEffect(() => {
    if (expired) return;
    const timer = setTimeout(() => setExpired(true), Math.max(0, expiresAt - now()));
    return () => clearTimeout(timer);
  }, [expiresAt, expired]);

  const problems = Object.fromEntries(draft.items.map((item) => [item.selectionId, rowProblem(values[item.selectionId])]));
  const firstProblem = draft.items.findIndex((item) => problems[item.selectionId] !== null);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy || expired) return;
    setChecked(true);
    if (firstProblem >= 0) {
      root.current?.querySelector<HTMLInputElement>('[aria-invalid="true"]')?.focus();
      return;
    }
    setBusy('import');
    setError(null);
    const fixes = corrections(draft.items, values);
    try {
      const receipt =
        choice === NONE
          ? await invoke('import_unmatched_anime_draft', { draftId: draft.draftId, corrections: fixes })
          : await invoke('confirm_anime_import', { draftId: draft.draftId, proposalId: choice, corrections: fixes });
      props.onImported(receipt);
    } catch (failure) {
      // The draft stays on the back end: the learner may correct the rows and try again.
      setError(libraryErrorText(failure));
      setBusy(null);
    }
  };

  const cancel = async () => {
    if (busy) return;
    setBusy('cancel');
    try {
      await invoke('cancel_anime_import_draft', { draftId: draft.draftId });
    } catch {
      // Gone already (expired, or replaced by newer previews): nothing is left to cancel.
    }
    props.onClosed();
  };

  const count = draft.items.length;
  const matched = choice !== NONE;
  return (
    <form
      class="card anime-import"
      role="dialog"
      aria-labelledby="anime-import-title"
      aria-busy={busy != null}
      ref={root}
      noValidate
      onSubmit={(e) => void submit(e)}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          void cancel();
        }
      }}
    >
      <h2 id="anime-import-title" tabIndex={-1} ref={heading}>
        Import anime
      </h2>
      <p class="secondary" data-testid="import-expiry">
        {count === 1 ? '1 video file' : `${count} video files`} · this preview is kept until {clockTime(draft.expiresAt)}
      </p>
      {draft.offline && (
        <p class="import-notice" role="status" data-testid="import-offline">
          AniList could not be reached, so there are no matches to choose from. You can import these files without a
          match, or cancel and try again later.
        </p>
      )}
      {expired && (
        <p class="error" role="alert" data-testid="import-expired">
          This preview has expired. Cancel and choose the files again.
        </p>
      )}

      <fieldset class="import-proposals" disabled={busy != null || expired}>
        <legend class="choice-label">Which anime are these files?</legend>
        {!draft.offline && draft.proposals.length === 0 && (
          <p class="secondary">AniList found nothing that matches these files.</p>
        )}
        {draft.proposals.map((proposal) => (
          <ProposalChoice
            key={proposal.proposalId}
            proposal={proposal}
            checked={choice === proposal.proposalId}
            onPick={() => setChoice(proposal.proposalId)}
          />
        ))}
        <label class="choice proposal proposal-none">
          <input type="radio" name="anime-match" value={NONE} checked={choice === NONE} onChange={() => setChoice(NONE)} />
          <span class="proposal-text">
            <span class="choice-label">No AniList match</span>
            <span class="choice-explanation">
              Import the files as a series of their own, named after the first file.
            </span>
          </span>
        </label>
      </fieldset>

      <h3 class="import-files-heading">Files</h3>
      <ol class="import-items">
        {draft.items.map((item, index) => (
          <ItemRow
            key={item.selectionId}
            index={index}
            total={count}
            title={item.displayTitle}
            values={values[item.selectionId]}
            problem={checked || item.episodeNumber === null ? problems[item.selectionId] : null}
            disabled={busy != null || expired}
            onChange={(next) => setValues((all) => ({ ...all, [item.selectionId]: next }))}
          />
        ))}
      </ol>

      {error && (
        <p class="error" role="alert">
          {error === GENERIC_ERROR ? `${error} Check the rows and try again.` : error}
        </p>
      )}
      <div class="actions">
        <button type="submit" class="primary" disabled={busy != null || expired} data-testid="import-confirm">
          {busy === 'import'
            ? 'Importing…'
            : `${matched ? 'Import' : 'Import without a match'}: ${count === 1 ? '1 episode' : `${count} episodes`}`}
        </button>
        <button type="button" class="secondary-button" disabled={busy != null} onClick={() => void cancel()}>
          {busy === 'cancel' ? 'Cancelling…' : 'Cancel'}
        </button>
      </div>
    </form>
  );
}
