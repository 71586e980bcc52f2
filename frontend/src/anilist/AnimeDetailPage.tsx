// The anime detail page of an AniList entry linked in the library: cover, title, facts,
// description (as text), genres and the main cast. Reached from an episode page's anime card.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { CoverImage } from '../library/CoverImage';
import '../library/library.css';
import type { AnimeSeriesDetail } from './commands';
import { detailErrorText } from './messages';
import './anilist.css';

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; detail: AnimeSeriesDetail };

const JAPANESE = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u;
// Japanese text is set in the reading font; romaji and English are not.
function langOf(text: string): string | undefined {
  return JAPANESE.test(text) ? 'ja' : undefined;
}

const ROLES: Record<string, string> = {
  main: 'Main',
  supporting: 'Supporting',
  background: 'Background',
  other: 'Other',
};

function facts(detail: AnimeSeriesDetail): [string, string][] {
  const out: [string, string][] = [];
  if (detail.format) out.push(['Format', detail.format]);
  if (detail.episodeCount != null) out.push(['Episodes', String(detail.episodeCount)]);
  if (detail.durationMinutes != null) out.push(['Length', `${detail.durationMinutes} min per episode`]);
  if (detail.seasonYear != null) out.push(['Year', String(detail.seasonYear)]);
  if (detail.status) out.push(['Status', detail.status]);
  out.push(['Score', detail.averageScore != null ? `${detail.averageScore} / 100` : 'Not scored yet']);
  return out;
}

function Detail({ detail }: { detail: AnimeSeriesDetail }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <>
      <div class="anime-hero">
        <CoverImage url={detail.coverImageUrl} title={detail.title} large />
        <div class="anime-facts">
          <p class="eyebrow">Anime · AniList</p>
          <h1 tabIndex={-1} ref={heading} lang={langOf(detail.title)} data-testid="anime-title">
            {detail.title}
          </h1>
          <dl class="facts">
            {facts(detail).map(([term, value]) => (
              <>
                <dt key={`${term}-t`}>{term}</dt>
                <dd key={`${term}-d`}>{value}</dd>
              </>
            ))}
          </dl>
          {detail.genres.length > 0 && (
            <ul class="genres" aria-label="Genres">
              {detail.genres.map((genre) => (
                <li key={genre}>{genre}</li>
              ))}
            </ul>
          )}
        </div>
      </div>
      <section aria-labelledby="anime-about">
        <h2 id="anime-about">About</h2>
        {detail.description ? (
          <p class="description" data-testid="anime-description">
            {detail.description}
          </p>
        ) : (
          <p class="secondary">AniList has no description for this anime.</p>
        )}
      </section>
      <section aria-labelledby="anime-characters">
        <h2 id="anime-characters">Characters</h2>
        {detail.characters.length > 0 ? (
          <ul class="characters" data-testid="anime-characters">
            {detail.characters.map((character, index) => (
              <li key={`${index}-${character.displayName}`}>
                <span lang={langOf(character.displayName)}>{character.displayName}</span>
                {character.providerRole && <span class="role">{ROLES[character.providerRole] ?? character.providerRole}</span>}
              </li>
            ))}
          </ul>
        ) : (
          <p class="secondary">AniList lists no characters for this anime.</p>
        )}
      </section>
    </>
  );
}

export function AnimeDetailPage({ providerMediaId }: { providerMediaId: string | null }) {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });

  const refresh = useCallback(async () => {
    if (!providerMediaId) {
      setLoad({ kind: 'failed', error: detailErrorText('ANILIST_DATA:') });
      return;
    }
    setLoad({ kind: 'loading' });
    try {
      setLoad({ kind: 'loaded', detail: await invoke('get_anilist_anime_detail', { providerMediaId }) });
    } catch (error) {
      setLoad({ kind: 'failed', error: detailErrorText(error) });
    }
  }, [providerMediaId]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const back = (
    <a
      class="back-link"
      href="#library"
      onClick={(event) => {
        // Back to the episode that led here, when there is one.
        if (window.history.length > 1) {
          event.preventDefault();
          window.history.back();
        }
      }}
    >
      ← Back
    </a>
  );
  return (
    <section class="anime-detail" aria-busy={load.kind === 'loading' ? 'true' : undefined}>
      {back}
      {load.kind === 'loading' && <p class="secondary">Loading the anime from AniList…</p>}
      {load.kind === 'failed' && (
        <div>
          <p class="error" role="alert">
            {load.error}
          </p>
          <div class="actions">
            <button type="button" class="primary" onClick={() => void refresh()}>
              Try again
            </button>
          </div>
        </div>
      )}
      {load.kind === 'loaded' && <Detail detail={load.detail} />}
    </section>
  );
}
