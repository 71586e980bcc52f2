// Settings: one tab per area, one shown at a time.
import { useRef, useState } from 'preact/hooks';
import { AppearanceTab, type AppearanceTabProps } from './AppearanceTab';
import { CreditsTab } from './CreditsTab';
import { FsrsTab } from './FsrsTab';
import { WaniKaniTab } from '../wanikani/WaniKaniTab';
import { AccountTab } from '../account/AccountTab';
import { AniListTab } from '../anilist/AniListTab';
import { OverlayStyleTab } from '../player/OverlayStyleTab';
import { TranslationTab } from '../local_translation/TranslationTab';
import { AiTab } from '../ai/AiTab';

const TABS = [
  { id: 'appearance', label: 'Appearance' },
  { id: 'overlay', label: 'Subtitle overlay' },
  { id: 'reviews', label: 'Review scheduling' },
  { id: 'wanikani', label: 'WaniKani' },
  { id: 'account', label: 'Account' },
  { id: 'anilist', label: 'AniList' },
  { id: 'translation', label: 'Translation' },
  { id: 'ai', label: 'AI' },
  { id: 'about', label: 'About' },
] as const;
type TabId = (typeof TABS)[number]['id'];

// The tab strip follows the usual tabs keys: arrows move to the next or previous tab (wrapping),
// Home and End to the first and last; only the chosen tab is in the Tab order.
const MOVES: Record<string, (index: number) => number> = {
  ArrowRight: (i) => (i + 1) % TABS.length,
  ArrowLeft: (i) => (i - 1 + TABS.length) % TABS.length,
  Home: () => 0,
  End: () => TABS.length - 1,
};

export function Settings(props: AppearanceTabProps) {
  const [tab, setTab] = useState<TabId>('appearance');
  const strip = useRef<HTMLElement>(null);
  const onKeyDown = (event: KeyboardEvent) => {
    const move = MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    const next = TABS[move(TABS.findIndex((t) => t.id === tab))].id;
    setTab(next);
    strip.current?.querySelector<HTMLElement>(`[data-tab="${next}"]`)?.focus();
  };
  return (
    <div class="settings">
      <h1>Settings</h1>
      <nav class="tabs" role="tablist" aria-label="Settings" ref={strip} onKeyDown={onKeyDown}>
        {TABS.map((t) => (
          <button
            type="button"
            role="tab"
            key={t.id}
            id={`settings-tab-${t.id}`}
            data-tab={t.id}
            aria-selected={tab === t.id ? 'true' : 'false'}
            aria-controls="settings-panel"
            tabIndex={tab === t.id ? 0 : -1}
            class={tab === t.id ? 'tab active' : 'tab'}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <div role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${tab}`}>
        {tab === 'account' && <AccountTab />}
        {tab === 'appearance' && <AppearanceTab {...props} />}
        {tab === 'overlay' && <OverlayStyleTab />}
        {tab === 'reviews' && <FsrsTab />}
        {tab === 'wanikani' && <WaniKaniTab />}
        {tab === 'anilist' && <AniListTab />}
        {tab === 'translation' && <TranslationTab />}
        {tab === 'ai' && <AiTab />}
        {tab === 'about' && <CreditsTab />}
      </div>
    </div>
  );
}
