import { useState } from 'preact/hooks';
import { AppearanceTab, type AppearanceTabProps } from './AppearanceTab';
import { CreditsTab } from './CreditsTab';
import { FsrsTab } from './FsrsTab';
import { WaniKaniTab } from '../wanikani/WaniKaniTab';
import { AccountTab } from '../account/AccountTab';
import { AniListTab } from '../anilist/AniListTab';
import { OverlayStyleTab } from '../player/OverlayStyleTab';
import { AiTab } from '../ai/AiTab';

const TABS = [
  { id: 'appearance', label: 'Appearance' },
  { id: 'overlay', label: 'Subtitle overlay' },
  { id: 'reviews', label: 'Review scheduling' },
  { id: 'wanikani', label: 'WaniKani' },
  { id: 'account', label: 'Account' },
  { id: 'anilist', label: 'AniList' },
  { id: 'ai', label: 'AI' },
  { id: 'about', label: 'About' },
] as const;
type TabId = (typeof TABS)[number]['id'];

export function Settings(props: AppearanceTabProps) {
  const [tab, setTab] = useState<TabId>('appearance');
  return (
    <div class="settings">
      <h1>Settings</h1>
      <nav class="tabs" role="tablist" aria-label="Settings">
        {TABS.map((t) => (
          <button
            type="button"
            role="tab"
            key={t.id}
            data-tab={t.id}
            aria-selected={tab === t.id ? 'true' : 'false'}
            class={tab === t.id ? 'tab active' : 'tab'}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      {tab === 'account' && <AccountTab />}
      {tab === 'appearance' && <AppearanceTab {...props} />}
      {tab === 'overlay' && <OverlayStyleTab />}
      {tab === 'reviews' && <FsrsTab />}
      {tab === 'wanikani' && <WaniKaniTab />}
      {tab === 'anilist' && <AniListTab />}
      {tab === 'ai' && <AiTab />}
      {tab === 'about' && <CreditsTab />}
    </div>
  );
}
