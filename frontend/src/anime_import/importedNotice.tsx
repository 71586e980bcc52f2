// The line an episode page shows once after an anime import landed on it: how many of the
// chosen files were imported when the library limit stopped the import early.
import { useState } from 'preact/hooks';

let pending: { episodeId: string; text: string } | null = null;

export function leaveImportNotice(episodeId: string, text: string): void {
  pending = { episodeId, text };
}

// Shown on the page of that episode, once.
export function ImportedNotice({ episodeId }: { episodeId: string }) {
  const [text] = useState(() => {
    if (!pending || pending.episodeId !== episodeId) return null;
    const found = pending.text;
    pending = null;
    return found;
  });
  if (!text) return null;
  return (
    <p class="status" role="status" data-testid="import-result">
      {text}
    </p>
  );
}
