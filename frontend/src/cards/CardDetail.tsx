// The selected catalogue entry in full: for an own card its deck, times, context, episode
// source (cue times as m:ss), image and line audio; for a WaniKani subject its SRS stage,
// level, parts of speech and times. Texts are rendered as text; Escape closes the panel.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { browseAudioLoader, browseImageLoader } from './CardMedia';
import type { BrowseItem } from './commands';
import { formatCue, formatTime } from './format';
import { AUDIO_TYPES, IMAGE_TYPES, useMediaUrl } from './media';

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

function CardImage(props: { cardId: string; attachmentId: string; alt: string | null }) {
  const media = useMediaUrl(props.attachmentId, browseImageLoader(props.cardId, props.attachmentId), IMAGE_TYPES);
  return (
    <figure class="card-detail-media">
      {media.kind === 'loading' && <p class="secondary">Loading the image…</p>}
      {(media.kind === 'failed' || media.kind === 'none') && <p class="secondary">The image could not be shown.</p>}
      {media.kind === 'ready' && <img src={media.url} alt={props.alt ?? 'Card image'} data-testid="card-image" />}
      {props.alt && <figcaption class="secondary">{props.alt}</figcaption>}
    </figure>
  );
}

// The line audio loads only when asked for, then plays in a player with its own controls.
function CardAudio(props: { cardId: string; attachmentId: string }) {
  const [requested, setRequested] = useState(false);
  const media = useMediaUrl(requested ? props.attachmentId : null, browseAudioLoader(props.cardId, props.attachmentId), AUDIO_TYPES);
  return (
    <div class="card-detail-media">
      {!requested && (
        <button type="button" class="secondary-button" onClick={() => setRequested(true)}>
          Play line audio
        </button>
      )}
      {media.kind === 'loading' && <p class="secondary">Loading the audio…</p>}
      {requested && (media.kind === 'failed' || media.kind === 'none') && <p class="secondary">The line audio could not be played.</p>}
      {media.kind === 'ready' && <audio controls autoPlay src={media.url} aria-label="Line audio" data-testid="card-audio" />}
    </div>
  );
}
