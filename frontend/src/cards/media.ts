// Card media from the back end: a content type and the file's bytes as numbers, turned into a
// Blob URL that the view revokes when it leaves.
import { useEffect, useRef, useState } from 'preact/hooks';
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
export function allowedMediaUrl(media: NativeCardMedia | null, allowed: string[]): string | null {
  if (!media || !allowed.includes(media.contentType) || !Array.isArray(media.bytes)) return null;
  return URL.createObjectURL(new Blob([Uint8Array.from(media.bytes)], { type: media.contentType }));
}

export function mediaUrl(media: NativeCardMedia): string {
  return URL.createObjectURL(new Blob([new Uint8Array(media.bytes)], { type: media.contentType }));
}

export type MediaState = { kind: 'loading' } | { kind: 'none' } | { kind: 'failed' } | { kind: 'ready'; url: string };

// Loads one media file when `key` is set and changes; the URL is revoked on change and unmount.
export function useMediaUrl(key: string | null, load: () => Promise<NativeCardMedia | null>): MediaState {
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
        url = mediaUrl(media);
        setState({ kind: 'ready', url });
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

// Plays audio fetched on first use; keeps its Blob URL until the view leaves.
export function useAudioPlayer(load: () => Promise<NativeCardMedia | null>) {
  const url = useRef<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(
    () => () => {
      if (url.current) URL.revokeObjectURL(url.current);
    },
    [],
  );
  const play = async () => {
    setError(null);
    setBusy(true);
    try {
      if (!url.current) {
        const media = await load();
        if (!media) {
          setError('This card has no audio any more.');
          return;
        }
        url.current = mediaUrl(media);
      }
      await new Audio(url.current).play();
    } catch {
      setError('The audio could not be played.');
    } finally {
      setBusy(false);
    }
  };
  return { play, error, busy };
}
