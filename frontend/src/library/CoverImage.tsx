import { useState } from 'preact/hooks';

// The series cover, or a plain tile with the title's first letter when there is none or it
// cannot be loaded (offline).
export function CoverImage({ url, title, large }: { url: string | null; title: string; large?: boolean }) {
  const [failed, setFailed] = useState(false);
  const cls = large ? 'cover cover-large' : 'cover';
  if (url && !failed) {
    return <img class={cls} src={url} alt="" loading="lazy" referrerpolicy="no-referrer" onError={() => setFailed(true)} />;
  }
  return (
    <span class={`${cls} cover-placeholder`} aria-hidden="true" lang="ja">
      {Array.from(title.trim())[0] ?? '?'}
    </span>
  );
}
