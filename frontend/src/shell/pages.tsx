// The main window's page table. `nav` entries appear in the top navigation in this order;
// the others (detail pages) are reached by links and highlight their `section`.
import type { ComponentChildren } from 'preact';
import type { LivePreferences } from '../preferences/live';
import { AnkiImportPage } from '../anki/AnkiImportPage';
import { AnimeDetailPage } from '../anilist/AnimeDetailPage';
import { CardsPage } from '../cards/CardsPage';
import { ReviewPage } from '../review/ReviewPage';
import { HomePage } from '../home/HomePage';
import { EpisodePage } from '../library/EpisodePage';
import { LibraryPage } from '../library/LibraryPage';
import { StatisticsPage } from '../statistics/StatisticsPage';
import { Settings } from '../views/Settings';

export interface PageContext {
  parameter: string | null;
  // The display preferences in force; kept above the pages.
  preferences: LivePreferences;
}

export interface PageEntry {
  id: string;
  label: string;
  nav: boolean;
  // The navigation entry highlighted while this page shows.
  section: string;
  render: (context: PageContext) => ComponentChildren;
}

export const PAGES: PageEntry[] = [
  { id: 'home', label: 'Home', nav: true, section: 'home', render: () => <HomePage /> },
  { id: 'library', label: 'Library', nav: true, section: 'library', render: () => <LibraryPage /> },
  {
    id: 'episode',
    label: 'Episode',
    nav: false,
    section: 'library',
    render: ({ parameter }) => <EpisodePage episodeId={parameter} />,
  },
  {
    id: 'anime',
    label: 'Anime',
    nav: false,
    section: 'library',
    render: ({ parameter }) => <AnimeDetailPage providerMediaId={parameter} />,
  },
  { id: 'review', label: 'Review', nav: true, section: 'review', render: () => <ReviewPage /> },
  { id: 'cards', label: 'Cards', nav: true, section: 'cards', render: () => <CardsPage /> },
  { id: 'statistics', label: 'Statistics', nav: true, section: 'statistics', render: () => <StatisticsPage /> },
  { id: 'anki-import', label: 'Import from Anki', nav: false, section: 'cards', render: () => <AnkiImportPage /> },
  {
    id: 'settings',
    label: 'Settings',
    nav: true,
    section: 'settings',
    render: ({ preferences }) => <Settings preferences={preferences} />,
  },
];

export function findPage(id: string): PageEntry {
  return PAGES.find((p) => p.id === id) ?? PAGES.find((p) => p.nav) ?? PAGES[0];
}
