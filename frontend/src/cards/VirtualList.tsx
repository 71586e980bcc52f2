// A list that renders only the rows in view (plus a few around them), so tens of thousands of
// fixed-height rows scroll smoothly.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

const OVERSCAN = 6;
// The height assumed before the list has been laid out (and where layout gives none).
const FALLBACK_VIEWPORT = 600;

export function VirtualList<T>(props: {
  items: T[];
  rowHeight: number;
  label: string;
  itemKey: (item: T) => string;
  renderRow: (item: T, index: number) => ComponentChildren;
}) {
  const { items, rowHeight } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FALLBACK_VIEWPORT);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setViewport(element.clientHeight || FALLBACK_VIEWPORT);
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  // A shorter list (a new filter) must not leave the view scrolled past its end.
  useEffect(() => {
    const element = scroller.current;
    if (element && element.scrollTop > items.length * rowHeight) {
      element.scrollTop = 0;
      setScrollTop(0);
    }
  }, [items, rowHeight]);

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((scrollTop + viewport) / rowHeight) + OVERSCAN);
  const visible = items.slice(first, last);

  return (
    <div
      class="virtual-list"
      ref={scroller}
      role="list"
      aria-label={props.label}
      onScroll={(e) => setScrollTop((e.currentTarget as HTMLDivElement).scrollTop)}
    >
      <div class="virtual-list-body" style={{ height: `${items.length * rowHeight}px` }}>
        {visible.map((item, i) => (
          <div
            key={props.itemKey(item)}
            role="listitem"
            class="virtual-row"
            style={{ top: `${(first + i) * rowHeight}px`, height: `${rowHeight}px` }}
          >
            {props.renderRow(item, first + i)}
          </div>
        ))}
      </div>
    </div>
  );
}
