// The selected catalogue entry in full: for an own card its deck, times, context, episode
// source (cue times as m:ss), image and line audio; for a WaniKani subject its SRS stage,
// level, parts of speech and times. Texts are rendered as text; Escape closes the panel.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import type { BrowseItem } from './commands';
import { formatCue, formatTime } from './format';
import { AUDIO_TYPES, IMAGE_TYPES, allowedMediaUrl } from './media';

const KNOWLEDGE: Record<BrowseItem['knowledge'], string> = {
  new: 'New',
  learning: 'Learning',
  known: 'Known',
  burned: 'Burned',
};

export function CardDetail(props: { item: BrowseItem; onClose: () => void }) {
  const { item } = props;
  const own = item.source === 'yarnoCard';

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') props.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.onClose]);

  return (
    <aside class="card card-detail" aria-labelledby="card-detail-heading" data-testid="card-detail" data-id={item.id}>
      <div class="card-detail-head">
        <h2 id="card-detail-heading" lang="ja">
          {item.characters}
        </h2>
        <button type="button" class="secondary-button" aria-label="Close details" onClick={props.onClose}>
          Close
        </button>
      </div>
      <p class="secondary">{own ? 'Yarno card' : `WaniKani ${item.kind === 'kanji' ? 'kanji' : 'vocabulary'}`}</p>
      <dl class="detail-fields">
        <Field name="Reading">
          {item.readings.length > 0 ? <span lang="ja">{item.readings.join('、')}</span> : '—'}
        </Field>
        <Field name={item.meanings.length === 1 ? 'Meaning' : 'Meanings'}>{item.meanings.join(', ') || '—'}</Field>
        <Field name="Knowledge">{KNOWLEDGE[item.knowledge] ?? item.knowledge}</Field>
        {own ? <CardFields item={item} /> : <SubjectFields item={item} />}
      </dl>
      {own && item.imageAttachmentId && (
        <CardImage key={item.imageAttachmentId} cardId={item.id} attachmentId={item.imageAttachmentId} alt={item.imageAttachmentAlt} />
      )}
      {own && item.audioAttachmentId && <CardAudio key={item.audioAttachmentId} cardId={item.id} attachmentId={item.audioAttachmentId} />}
    </aside>
  );
}

function Field(props: { name: string; children: ComponentChildren }) {
  return (
    <>
      <dt>{props.name}</dt>
      <dd>{props.children}</dd>
    </>
  );
}

function CardFields({ item }: { item: BrowseItem }) {
  const source = item.cardSource;
  return (
    <>
      <Field name="Deck">{item.deckName ?? 'No deck'}</Field>
      <Field name="Due">{formatTime(item.dueAt)}</Field>
      <Field name="Last review">{item.lastReviewedAt ? formatTime(item.lastReviewedAt) : 'never'}</Field>
      <Field name="Created">{formatTime(item.createdAt)}</Field>
      <Field name="Context">{item.contextSentence ? <span lang="ja">{item.contextSentence}</span> : '—'}</Field>
      <Field name="Translation">{item.contextTranslation ?? '—'}</Field>
      <Field name="Episode">
        {source ? (
          <span data-testid="card-source">
            {source.episodeTitle} · {formatCue(source.cueStartMs)}
            {source.cueEndMs != null ? `–${formatCue(source.cueEndMs)}` : ''}
          </span>
        ) : (
          '—'
        )}
      </Field>
    </>
  );
}

function SubjectFields({ item }: { item: BrowseItem }) {
  return (
    <>
      <Field name="SRS stage">{item.srsStage ?? '—'}</Field>
      <Field name="Level">{item.level ?? '—'}</Field>
      <Field name="Parts of speech">{item.partsOfSpeech.length > 0 ? item.partsOfSpeech.join(', ') : '—'}</Field>
      <Field name="Available">{formatTime(item.availableAt)}</Field>
      <Field name="Passed">{formatTime(item.passedAt)}</Field>
      <Field name="Burned">{formatTime(item.burnedAt)}</Field>
      <Field name="Synced">{formatTime(item.syncedAt)}</Field>
    </>
  );
}

type Media = { kind: 'loading' } | { kind: 'failed' } | { kind: 'shown'; url: string };

// Loads one media file of the card into an object URL once, revoked when the panel moves on
// (callers key their component by the attachment).
function useMedia(load: () => Promise<string | null>): Media {
  const [media, setMedia] = useState<Media>({ kind: 'loading' });
  useEffect(() => {
    let live = true;
    let url: string | null = null;
    load().then(
      (made) => {
        url = made;
        if (!live) {
          if (made) URL.revokeObjectURL(made);
          return;
        }
        setMedia(made ? { kind: 'shown', url: made } : { kind: 'failed' });
      },
      () => {
        if (live) setMedia({ kind: 'failed' });
      },
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, []);
  return media;
}

function CardImage(props: { cardId: string; attachmentId: string; alt: string | null }) {
  const media = useMedia(async () =>
    allowedMediaUrl(await invoke('browse_native_card_image', { cardId: props.cardId, attachmentId: props.attachmentId }), IMAGE_TYPES),
  );
  return (
    <figure class="card-detail-media">
      {media.kind === 'loading' && <p class="secondary">Loading the image…</p>}
      {media.kind === 'failed' && <p class="secondary">The image could not be shown.</p>}
      {media.kind === 'shown' && <img src={media.url} alt={props.alt ?? 'Card image'} data-testid="card-image" />}
      {props.alt && <figcaption class="secondary">{props.alt}</figcaption>}
    </figure>
  );
}

function CardAudio(props: { cardId: string; attachmentId: string }) {
  const [requested, setRequested] = useState(false);
  if (!requested) {
    return (
      <div class="card-detail-media">
        <button type="button" class="secondary-button" onClick={() => setRequested(true)}>
          Play line audio
        </button>
      </div>
    );
  }
  return <LoadedAudio {...props} />;
}

function LoadedAudio(props: { cardId: string; attachmentId: string }) {
  const media = useMedia(async () =>
    allowedMediaUrl(await invoke('browse_native_card_audio', { cardId: props.cardId, attachmentId: props.attachmentId }), AUDIO_TYPES),
  );
  return (
    <div class="card-detail-media">
      {media.kind === 'loading' && <p class="secondary">Loading the audio…</p>}
      {media.kind === 'failed' && <p class="secondary">The line audio could not be played.</p>}
      {media.kind === 'shown' && <audio controls autoPlay src={media.url} aria-label="Line audio" data-testid="card-audio" />}
    </div>
  );
}
