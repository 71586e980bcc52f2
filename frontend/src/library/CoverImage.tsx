import { useState } from 'preact/hooks';

// The first letter or digit of a title, past release-group tags such as "[SubsPlease]".
export function initialOf(title: string): string {
  const bare = title.replace(/^\s*(?:[[(【（][^\])】）]*[\])】）]\s*)*/u, '');
  const found = bare.match(/[\p{L}\p{N}]/u) ?? title.match(/[\p{L}\p{N}]/u);
  return found ? found[0].toUpperCase() : '?';
}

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
      {initialOf(title)}
    </span>
  );
}
