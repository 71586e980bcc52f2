// The companion window with cards: "Make a card" on a word opens the card form under the
// word panel; a card added analyses the line again so the word shows its new state.
import { useState } from 'preact/hooks';
import { CompanionPage } from '../companion/CompanionPage';
import type { SubtitleLineBreakdown, SubtitleToken } from '../line_analysis/commands';
import { SubtitleCardForm } from './SubtitleCardForm';

export function StudyCompanion(props: { pollMs?: number }) {
  const [form, setForm] = useState<{ token: SubtitleToken; line: SubtitleLineBreakdown; key: number } | null>(null);
  const [refreshKey, setRefreshKey] = useState(0);
  const makeCard = (token: SubtitleToken, line: SubtitleLineBreakdown) =>
    setForm((old) => ({ token, line, key: (old?.key ?? 0) + 1 }));
  const open = form;
  return (
    <CompanionPage actions={{ makeCard }} pollMs={props.pollMs} refreshKey={refreshKey}>
      {open && (
        <SubtitleCardForm
          key={open.key}
          token={open.token}
          line={open.line}
          onClose={() => setForm(null)}
          onAdded={() => setRefreshKey((k) => k + 1)}
        />
      )}
    </CompanionPage>
  );
}
