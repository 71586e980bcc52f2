// The library: every local episode with its subtitle and video state, when it was last opened
// and the anime it belongs to, and the buttons that import anime (a folder or a file matched
// against AniList, through the import dialog) or add a video file or a folder of videos as is.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { AnimeImportDialog } from '../anime_import/AnimeImportDialog';
import type { AnimeImportDraft, AnimeImportReceipt } from '../anime_import/commands';
import { leaveImportNotice } from '../anime_import/importedNotice';
import { invoke } from '../bridge/invoke';
import { routeHref } from '../shell/routes';
import type { EpisodeSummary } from './commands';
import { CoverImage } from './CoverImage';
import { episodePlace, formatDate, LIBRARY_LIMIT, libraryErrorText, providerLine, subtitleStatus } from './format';
import './library.css';

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; episodes: EpisodeSummary[] };

type Notice =
  | { kind: 'added'; title: string; episodeId: string }
  | { kind: 'folder'; imported: number; title: string | null; episodeId: string | null }
  | { kind: 'error'; text: string };

function Badge({ tone, children }: { tone: 'ok' | 'warn' | 'muted'; children: string }) {
  return <span class={`badge badge-${tone}`}>{children}</span>;
}

function EpisodeRow({ episode }: { episode: EpisodeSummary }) {
  const link = episode.animeLink;
  const subtitles = subtitleStatus(episode);
  const provider = link ? providerLine(link) : null;
  return (
    <li>
      <a class="episode-row" href={routeHref('episode', episode.episodeId)} data-episode-id={episode.episodeId}>
        <CoverImage url={link?.coverImageUrl ?? null} title={link?.seriesTitle ?? episode.title} />
        <div class="episode-row-text">
          <span class="episode-title" lang="ja">
            {episode.title}
          </span>
          {link && (
            <span class="episode-series">
              <span lang="ja">{link.seriesTitle}</span>
              {' · '}
              {episodePlace(link)}
              {provider && ` · ${provider}`}
            </span>
          )}
          {link && link.characters.length > 0 && (
            <span class="episode-characters" lang="ja">
              {link.characters.map((c) => c.displayName).join('、')}
            </span>
          )}
          <span class="episode-badges">
            <Badge tone={subtitles.tone}>{subtitles.label}</Badge>
            {!episode.mediaAvailable && <Badge tone="warn">Video missing</Badge>}
            {link?.completion && <Badge tone="ok">Watched</Badge>}
            <span class="episode-opened">
              {episode.lastOpenedAt ? `Opened ${formatDate(episode.lastOpenedAt)}` : 'Never opened'}
            </span>
          </span>
        </div>
      </a>
    </li>
  );
}

function NoticeLine({ notice, full }: { notice: Notice; full: boolean }) {
  if (notice.kind === 'error') {
    return (
      <p class="error" role="alert">
        {notice.text}
      </p>
    );
  }
  if (notice.kind === 'added') {
    return (
      <p class="status" role="status">
        Added <a href={routeHref('episode', notice.episodeId)}>{notice.title}</a>.
      </p>
    );
  }
  return (
    <p class="status" role="status">
      {notice.imported === 1 ? 'Added 1 episode' : `Added ${notice.imported} episodes`} from the folder
      {notice.episodeId && notice.title && (
        <>
          , starting with <a href={routeHref('episode', notice.episodeId)}>{notice.title}</a>
        </>
      )}
      .
      {full && (
        <span class="limit-note" data-testid="library-limit-cut">
          {' '}
          Your library is now full ({LIBRARY_LIMIT} of {LIBRARY_LIMIT}), so any further videos in that folder were
          not added.
        </span>
      )}
    </p>
  );
}

export function LibraryPage() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [busy, setBusy] = useState<'file' | 'folder' | 'import-file' | 'import-folder' | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [draft, setDraft] = useState<AnimeImportDraft | null>(null);

  const refresh = useCallback(async () => {
    try {
      const episodes = await invoke('list_episodes', {});
      setLoad({ kind: 'loaded', episodes });
    } catch (error) {
      setLoad({ kind: 'failed', error: libraryErrorText(error) });
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const add = async (what: 'file' | 'folder') => {
    if (busy) return;
    setBusy(what);
    setNotice(null);
    let changed = false;
    try {
      if (what === 'file') {
        const page = await invoke('add_local_episode', {});
        if (page) {
          changed = true;
          setNotice({ kind: 'added', title: page.episode.title, episodeId: page.episode.episodeId });
        }
      } else {
        const receipt = await invoke('add_local_episode_folder', {});
        if (receipt) {
          changed = true;
          const first = receipt.firstEpisode?.episode ?? null;
          setNotice({
            kind: 'folder',
            imported: receipt.imported,
            title: first?.title ?? null,
            episodeId: first?.episodeId ?? null,
          });
        }
      }
    } catch (error) {
      // Part of the work may be stored even when the command failed (a folder stops part way).
      changed = true;
      setNotice({ kind: 'error', text: libraryErrorText(error) });
    } finally {
      if (changed) await refresh();
      setBusy(null);
    }
  };

  const preview = async (what: 'file' | 'folder') => {
    if (busy) return;
    setBusy(what === 'file' ? 'import-file' : 'import-folder');
    setNotice(null);
    try {
      const found = await invoke(what === 'file' ? 'preview_anime_file_import' : 'preview_anime_folder_import', {});
      if (found) setDraft(found);
    } catch (error) {
      setNotice({ kind: 'error', text: libraryErrorText(error) });
    } finally {
      setBusy(null);
    }
  };

  const imported = (receipt: AnimeImportReceipt, chosen: number) => {
    setDraft(null);
    const first = receipt.firstEpisode?.episode;
    if (!first) {
      void refresh();
      return;
    }
    if (receipt.imported < chosen)
      leaveImportNotice(
        first.episodeId,
        `${receipt.imported} of ${chosen} imported: your library is full (${LIBRARY_LIMIT} episodes), so the rest were left out.`,
      );
    location.hash = routeHref('episode', first.episodeId);
  };

  const episodes = load.kind === 'loaded' ? load.episodes : [];
  const full = load.kind === 'loaded' && episodes.length >= LIBRARY_LIMIT;

  return (
    <section class="library" aria-labelledby="library-heading" aria-busy={busy != null || load.kind === 'loading'}>
      <header class="page-header">
        <div>
          <h1 id="library-heading">Library</h1>
          {load.kind === 'loaded' && (
            <p class="secondary" data-testid="library-count">
              {episodes.length} of {LIBRARY_LIMIT} episodes
            </p>
          )}
        </div>
        <div class="page-actions">
          <button
            type="button"
            class="primary"
            data-testid="import-anime-folder"
            disabled={busy != null || draft != null}
            onClick={() => void preview('folder')}
          >
            {busy === 'import-folder' ? 'Matching…' : 'Import anime folder'}
          </button>
          <button
            type="button"
            class="secondary-button"
            data-testid="import-anime-file"
            disabled={busy != null || draft != null}
            onClick={() => void preview('file')}
          >
            {busy === 'import-file' ? 'Matching…' : 'Import anime file'}
          </button>
          <button
            type="button"
            class="secondary-button"
            data-testid="add-video-file"
            disabled={busy != null || draft != null}
            onClick={() => void add('file')}
          >
            {busy === 'file' ? 'Adding…' : 'Add video file'}
          </button>
          <button
            type="button"
            class="secondary-button"
            data-testid="add-folder"
            disabled={busy != null || draft != null}
            onClick={() => void add('folder')}
          >
            {busy === 'folder' ? 'Adding…' : 'Add folder'}
          </button>
        </div>
      </header>
      {draft && (
        <AnimeImportDialog
          key={draft.draftId}
          draft={draft}
          onImported={(receipt) => imported(receipt, draft.items.length)}
          onClosed={() => setDraft(null)}
        />
      )}
      {notice && <NoticeLine notice={notice} full={full} />}
      {load.kind === 'loading' && <p class="secondary">Loading your library…</p>}
      {load.kind === 'failed' && (
        <div class="card">
          <p class="error" role="alert">
            {load.error}
          </p>
          <div class="actions">
            <button type="button" class="secondary-button" onClick={() => void refresh()}>
              Try again
            </button>
          </div>
        </div>
      )}
      {load.kind === 'loaded' && episodes.length === 0 && (
        <div class="card empty-state">
          <h2>Your library is empty</h2>
          <p class="secondary">
            Add an episode's video file, or a folder of episodes, to start. The library holds up to {LIBRARY_LIMIT}{' '}
            episodes.
          </p>
        </div>
      )}
      {episodes.length > 0 && (
        <ul class="episode-list" aria-label="Episodes">
          {episodes.map((episode) => (
            <EpisodeRow key={episode.episodeId} episode={episode} />
          ))}
        </ul>
      )}
    </section>
  );
}
