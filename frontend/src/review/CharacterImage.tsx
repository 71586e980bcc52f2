// The picture of a radical WaniKani draws only as an image: its SVG becomes a Blob URL shown
// by an <img> (which runs no script and loads nothing else), revoked when the image changes
// or the view leaves. Without a usable image a neutral placeholder is shown, never the
// radical's name, which is the answer.
import { useEffect, useState } from 'preact/hooks';
import { providerFileBlob, type ProviderFile } from '../wanikani/commands';

const SVG = 'image/svg+xml';

function useSvgUrl(image: ProviderFile | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let made: string | null = null;
    if (image && image.contentType === SVG) {
      try {
        made = URL.createObjectURL(providerFileBlob(image));
      } catch {
        made = null; // bytes that do not decode show the placeholder
      }
    }
    setUrl(made);
    return () => {
      if (made) URL.revokeObjectURL(made);
    };
  }, [image]);
  return url;
}

export function CharacterImage({ image, size }: { image: ProviderFile | null; size: 'prompt' | 'help' }) {
  const url = useSvgUrl(image);
  if (url) {
    return (
      <img
        class={`wk-character-image wk-character-image-${size}`}
        src={url}
        alt="Radical image"
        data-testid="wk-character-image"
      />
    );
  }
  return (
    <span class="wk-character-placeholder" data-testid="wk-character-placeholder">
      Image not downloaded yet. Sync WaniKani to fetch it.
    </span>
  );
}
