// Card media from the back end: a content type and the file's bytes as numbers, turned into a
// Blob URL that the view revokes when it leaves.
import { useEffect, useState } from 'preact/hooks';
import type { BrowseCatalog } from './commands';

export interface NativeCardMedia {
  contentType: string;
  bytes: number[];
}

declare module '../bridge/invoke' {
  interface Commands {
    native_card_audio: { args: { attemptId: string; attachmentId: string }; result: NativeCardMedia | null };
    native_card_image: { args: { attemptId: string; attachmentId: string }; result: NativeCardMedia | null };
    browse_native_card_audio: { args: { cardId: string; attachmentId: string }; result: NativeCardMedia | null };
    browse_native_card_image: { args: { cardId: string; attachmentId: string }; result: NativeCardMedia | null };
    remove_native_card_audio: { args: { cardId: string; attachmentId: string }; result: BrowseCatalog };
  }
}

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
export const AUDIO_TYPES = ['audio/wav'];

// An object URL of the bytes (the caller revokes it), or null for a type outside `allowed`.
function allowedMediaUrl(media: NativeCardMedia, allowed: string[]): string | null {
  if (!allowed.includes(media.contentType) || !Array.isArray(media.bytes)) return null;
  return URL.createObjectURL(new Blob([Uint8Array.from(media.bytes)], { type: media.contentType }));
}

// `none`: nothing asked for yet, or the card has no such file; `failed`: the load failed or
// the file is of a type outside the allowed ones.
export type MediaState = { kind: 'loading' } | { kind: 'none' } | { kind: 'failed' } | { kind: 'ready'; url: string };

// The one place card media becomes a Blob URL: loads the file when `key` is set and changes,
// and revokes the URL when the key changes and when the view leaves.
export function useMediaUrl(key: string | null, load: () => Promise<NativeCardMedia | null>, allowed: string[]): MediaState {
  const [state, setState] = useState<MediaState>(key ? { kind: 'loading' } : { kind: 'none' });
  useEffect(() => {
    if (!key) {
      setState({ kind: 'none' });
      return;
    }
    let live = true;
    let url: string | null = null;
    setState({ kind: 'loading' });
    load().then(
      (media) => {
        if (!live) return;
        if (!media) return setState({ kind: 'none' });
        url = allowedMediaUrl(media, allowed);
        setState(url ? { kind: 'ready', url } : { kind: 'failed' });
      },
      () => live && setState({ kind: 'failed' }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [key]);
  return state;
}

// Plays a card's audio: the first press loads it, later presses replay the same URL, and a
// press after a failed load tries again.
export function useAudioPlayer(load: () => Promise<NativeCardMedia | null>) {
  const [attempt, setAttempt] = useState(0);
  const [presses, setPresses] = useState(0);
  const [playFailed, setPlayFailed] = useState(false);
  const media = useMediaUrl(attempt > 0 ? `load-${attempt}` : null, load, AUDIO_TYPES);
  useEffect(() => {
    if (presses === 0 || media.kind !== 'ready') return;
    new Audio(media.url).play().catch(() => setPlayFailed(true));
  }, [presses, media]);
  const play = () => {
    setPlayFailed(false);
    if (media.kind === 'none' || media.kind === 'failed') setAttempt((a) => a + 1);
    setPresses((p) => p + 1);
  };
  const error =
    media.kind === 'failed' || playFailed
      ? 'The audio could not be played.'
      : attempt > 0 && media.kind === 'none'
        ? 'This card has no audio any more.'
        : null;
  return { play, error, busy: media.kind === 'loading' };
}
