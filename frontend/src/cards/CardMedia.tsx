// A card's image and line audio, for the review screen and the card browser.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { IMAGE_TYPES, useAudioPlayer, useMediaUrl, type NativeCardMedia } from './media';

export function CardImage(props: {
  mediaKey: string;
  alt: string | null;
  className?: string;
  load: () => Promise<NativeCardMedia | null>;
}) {
  const image = useMediaUrl(props.mediaKey, props.load, IMAGE_TYPES);
  if (image.kind === 'none') return null;
  if (image.kind === 'failed') return <p class="secondary card-media-note">The image could not be shown.</p>;
  if (image.kind === 'loading') return <div class={`card-image-placeholder ${props.className ?? ''}`} aria-hidden="true" />;
  return <img class={`card-image ${props.className ?? ''}`} src={image.url} alt={props.alt ?? 'Card image'} />;
}

export function PlayAudioButton(props: { label?: string; load: () => Promise<NativeCardMedia | null> }) {
  const audio = useAudioPlayer(props.load);
  return (
    <>
      <button type="button" class="secondary-button play-audio" disabled={audio.busy} onClick={audio.play}>
        ▶ {props.label ?? 'Play audio'}
      </button>
      {audio.error && (
        <span class="field-error" role="alert">
          {audio.error}
        </span>
      )}
    </>
  );
}

// Review: the image of the attempt on screen, and its audio.
export function reviewImageLoader(attemptId: string, attachmentId: string) {
  return () => invoke('native_card_image', { attemptId, attachmentId });
}
export function reviewAudioLoader(attemptId: string, attachmentId: string) {
  return () => invoke('native_card_audio', { attemptId, attachmentId });
}
export function browseImageLoader(cardId: string, attachmentId: string) {
  return () => invoke('browse_native_card_image', { cardId, attachmentId });
}
export function browseAudioLoader(cardId: string, attachmentId: string) {
  return () => invoke('browse_native_card_audio', { cardId, attachmentId });
}

// The media controls of one own card in the browser: play its audio, remove the audio
// (confirmed), and show its image in an overlay.
export function CardRowMedia(props: {
  cardId: string;
  label: string;
  audioAttachmentId: string | null;
  imageAttachmentId: string | null;
  imageAlt: string | null;
  busy: boolean;
  onRemoveAudio: () => void;
}) {
  const [confirming, setConfirming] = useState(false);
  const [showing, setShowing] = useState(false);
  const { cardId, audioAttachmentId, imageAttachmentId } = props;
  return (
    <>
      {audioAttachmentId && !confirming && (
        <PlayAudioButton key={audioAttachmentId} label="Play" load={browseAudioLoader(cardId, audioAttachmentId)} />
      )}
      {audioAttachmentId &&
        (confirming ? (
          <>
            <span class="confirm-text">Remove this card's audio?</span>
            <button
              type="button"
              class="danger-button"
              disabled={props.busy}
              onClick={() => {
                setConfirming(false);
                props.onRemoveAudio();
              }}
            >
              Remove audio
            </button>
            <button type="button" class="secondary-button" onClick={() => setConfirming(false)}>
              Keep
            </button>
          </>
        ) : (
          <button
            type="button"
            class="secondary-button"
            aria-label={`Remove the audio of ${props.label}`}
            onClick={() => setConfirming(true)}
          >
            Remove audio
          </button>
        ))}
      {imageAttachmentId && !confirming && (
        <button type="button" class="secondary-button" aria-label={`Show the image of ${props.label}`} onClick={() => setShowing(true)}>
          Image
        </button>
      )}
      {showing && imageAttachmentId && (
        <ImageOverlay onClose={() => setShowing(false)} label={props.label}>
          <CardImage
            mediaKey={`${cardId}/${imageAttachmentId}`}
            alt={props.imageAlt}
            load={browseImageLoader(cardId, imageAttachmentId)}
          />
        </ImageOverlay>
      )}
    </>
  );
}

function ImageOverlay(props: { label: string; onClose: () => void; children: ComponentChildren }) {
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    // Keyboard focus comes back to where it was (the row's Image button) when the overlay closes.
    const before = document.activeElement as HTMLElement | null;
    close.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') props.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, []);
  return (
    <div class="image-overlay" role="dialog" aria-modal="true" aria-label={`Image of ${props.label}`} onClick={props.onClose}>
      <div class="card image-overlay-card" onClick={(e) => e.stopPropagation()}>
        {props.children}
        <div class="actions">
          <button ref={close} type="button" class="primary" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
