// The anime import from the Library page: the preview opens the dialog with its proposals and
// rows, corrections go back with only what changed, refused imports keep the dialog, an offline
// or expired draft says so, and a finished import opens the first episode's page.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import { EpisodePage } from '../library/EpisodePage';
import { LibraryPage } from '../library/LibraryPage';
import { COVER, detail, FRIEREN_1 } from '../library/testing';
import { freshContainer, settle } from '../testing/view';
import type { AnimeImportDraft } from './commands';
import { AnimeImportDialog } from './AnimeImportDialog';
import { corrections, rowProblem } from './format';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
  location.hash = '#library';
});
afterEach(() => vi.useRealTimers());

const ROWS = ['01', '02', '05'];

function draft(overrides: Partial<AnimeImportDraft> = {}): AnimeImportDraft {
  return {
    draftId: '0190a3c2-7b4e-7cc1-8d2f-0000000000d1',
    expiresAt: new Date(Date.now() + 1_200_000).toISOString(),
    items: ROWS.map((n, i) => ({
      selectionId: `0190a3c2-7b4e-7cc1-8d2f-00000000010${i}`,
      displayTitle: 'Sousou no Frieren',
      seasonNumber: 1,
      episodeNumber: String(Number(n)),
      episodeKind: 'regular' as const,
    })),
    proposals: [
      {
        proposalId: 'p1',
        title: "Frieren: Beyond Journey's End",
        score: 93,
        confidence: 'high',
        evidence: ['title_exact', 'episode_within_bounds', 'format_compatible'],
        coverImageUrl: COVER,
      },
      {
        proposalId: 'p2',
        title: 'Sousou no Frieren 2nd Season',
        score: 71,
        confidence: 'medium',
        evidence: ['title_fuzzy:78'],
        coverImageUrl: null,
      },
    ],
    offline: false,
    ...overrides,
  };
}

async function showLibrary(bridge: FakeBridge) {
  bridge.handlers.list_episodes ??= () => [];
  bridge.install();
  await act(async () => render(null, container));
  await act(async () => render(<LibraryPage />, container));
  await settle();
}

async function press(selector: string) {
  const target = container.querySelector<HTMLElement>(selector);
  expect(target, selector).toBeTruthy();
  await act(async () => target!.click());
  await settle();
}

async function type(selector: string, value: string) {
  const input = container.querySelector<HTMLInputElement | HTMLSelectElement>(selector)!;
  await act(async () => {
    input.value = value;
    input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  });
  await settle();
}

const dialog = () => container.querySelector('.anime-import');
const alert = () => container.querySelector('.anime-import [role="alert"]')?.textContent;

describe('the anime import', () => {
  it('previews a folder and shows the proposals best first with cover, score, confidence and evidence', async () => {
    const bridge = new FakeBridge({ preview_anime_folder_import: () => draft() });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    expect(dialog()).toBeTruthy();
    expect(document.activeElement?.id).toBe('anime-import-title');
    const proposals = [...container.querySelectorAll('[data-testid=import-proposal]')];
    expect(proposals.map((p) => p.querySelector('.proposal-title')?.textContent)).toEqual([
      "Frieren: Beyond Journey's End",
      'Sousou no Frieren 2nd Season',
    ]);
    expect(proposals[0].querySelector('img')?.getAttribute('src')).toBe(COVER);
    expect(proposals[1].querySelector('.cover-placeholder')?.textContent).toBe('S');
    expect(proposals[0].textContent).toContain('Strong match');
    expect(proposals[0].textContent).toContain('Score 93 of 100');
    expect(proposals[0].textContent).toContain('Exact title · Episode numbers fit · Format fits');
    expect(proposals[1].textContent).toContain('Similar title (78)');
    expect((proposals[0].querySelector('input') as HTMLInputElement).checked).toBe(true);
    expect(container.querySelectorAll('[data-testid=import-item]')).toHaveLength(3);
    expect(container.querySelector('[data-testid=import-expiry]')?.textContent).toMatch(/^3 video files · this preview is kept until /);
    expect(container.querySelector('[data-testid=import-confirm]')?.textContent).toBe('Import: 3 episodes');
  });

  it('sends only the corrected values and opens the first episode', async () => {
    const bridge = new FakeBridge({
      preview_anime_folder_import: () => draft(),
      confirm_anime_import: () => ({ imported: 3, firstEpisode: detail() }),
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    await type('#import-row-2-episode', '6');
    await type('#import-row-1-kind', 'special');
    await type('#import-row-0-season', '1');
    await press('input[value=p2]');
    await press('[data-testid=import-confirm]');
    expect(bridge.calls.at(-1)).toEqual({
      name: 'confirm_anime_import',
      args: {
        draftId: draft().draftId,
        proposalId: 'p2',
        corrections: [
          { selectionId: draft().items[1].selectionId, episodeKind: 'special' },
          { selectionId: draft().items[2].selectionId, episodeNumber: '6' },
        ],
      },
    });
    expect(location.hash).toBe(`#episode/${FRIEREN_1}`);
    expect(dialog()).toBeNull();
  });

  it('checks the rows before sending and keeps the dialog when the import is refused', async () => {
    let refusals = 0;
    const bridge = new FakeBridge({
      preview_anime_file_import: () =>
        draft({ items: [{ ...draft().items[0], episodeNumber: null, displayTitle: 'NCOP1' }] }),
      confirm_anime_import: () => {
        refusals += 1;
        throw refusals === 1 ? 'INVALID_MEDIA:Choose a supported local video file.' : GENERIC_ERROR;
      },
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-file]');
    // A row without a number says so at once and blocks the import.
    expect(container.querySelector('.import-item .field-error')?.textContent).toBe('Episode: enter its number.');
    await press('[data-testid=import-confirm]');
    expect(bridge.calls.map((c) => c.name)).not.toContain('confirm_anime_import');
    expect(document.activeElement?.id).toBe('import-row-0-episode');
    await type('#import-row-0-episode', '01');
    await press('[data-testid=import-confirm]');
    expect(container.querySelector('.import-item .field-error')?.textContent).toBe('Episode: a number such as 1, 12 or 7.5.');
    await type('#import-row-0-episode', '0');
    await press('[data-testid=import-confirm]');
    expect(alert()).toBe('Choose a video file Yarno can play: mkv, mp4, m4v, webm, mov or avi.');
    await press('[data-testid=import-confirm]');
    expect(alert()).toBe(`${GENERIC_ERROR} Check the rows and try again.`);
    expect(dialog()).toBeTruthy();
    expect((container.querySelector('[data-testid=import-confirm]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('imports an offline draft without a match', async () => {
    const bridge = new FakeBridge({
      preview_anime_folder_import: () => draft({ offline: true, proposals: [] }),
      import_unmatched_anime_draft: () => ({ imported: 3, firstEpisode: detail() }),
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    expect(container.querySelector('[data-testid=import-offline]')?.textContent).toContain('AniList could not be reached');
    expect(container.querySelectorAll('[data-testid=import-proposal]')).toHaveLength(0);
    expect(container.querySelector('[data-testid=import-confirm]')?.textContent).toBe('Import without a match: 3 episodes');
    await press('[data-testid=import-confirm]');
    expect(bridge.calls.at(-1)).toEqual({
      name: 'import_unmatched_anime_draft',
      args: { draftId: draft().draftId, corrections: [] },
    });
  });

  it('tells how many of the files the full library took', async () => {
    const bridge = new FakeBridge({
      preview_anime_folder_import: () => draft(),
      confirm_anime_import: () => ({ imported: 1, firstEpisode: detail() }),
      get_episode_detail: () => detail(),
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    await press('[data-testid=import-confirm]');
    await act(async () => render(<EpisodePage episodeId={FRIEREN_1} />, container));
    await settle();
    expect(container.querySelector('[data-testid=import-result]')?.textContent).toBe(
      '1 of 3 imported: your library is full (24 episodes), so the rest were left out.',
    );
    // Once only.
    await act(async () => render(null, container));
    await act(async () => render(<EpisodePage episodeId={FRIEREN_1} />, container));
    await settle();
    expect(container.querySelector('[data-testid=import-result]')).toBeNull();
  });

  it('cancels with the button or Escape, and a cancelled panel opens nothing', async () => {
    let previews = 0;
    const bridge = new FakeBridge({
      preview_anime_folder_import: () => (++previews === 1 ? null : draft()),
      cancel_anime_import_draft: () => null,
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    expect(dialog()).toBeNull();
    await press('[data-testid=import-anime-folder]');
    await act(async () => {
      dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await settle();
    expect(dialog()).toBeNull();
    expect(bridge.calls.filter((c) => c.name === 'cancel_anime_import_draft')).toEqual([
      { name: 'cancel_anime_import_draft', args: { draftId: draft().draftId } },
    ]);
  });

  it('shows a failed preview on the page', async () => {
    const bridge = new FakeBridge({
      preview_anime_folder_import: () => {
        throw 'INVALID_MEDIA:Choose a supported local video file.';
      },
    });
    await showLibrary(bridge);
    await press('[data-testid=import-anime-folder]');
    expect(container.querySelector('[role=alert]')?.textContent).toBe(
      'Choose a video file Yarno can play: mkv, mp4, m4v, webm, mov or avi.',
    );
    expect(dialog()).toBeNull();
  });

  it('stops offering the import when the draft expires', async () => {
    vi.useFakeTimers();
    const start = Date.parse('2026-06-01T12:00:00Z');
    vi.setSystemTime(start);
    new FakeBridge({}).install();
    await act(async () =>
      render(
        <AnimeImportDialog draft={draft({ expiresAt: '2026-06-01T12:20:00+00:00' })} onImported={() => {}} onClosed={() => {}} />,
        container,
      ),
    );
    expect((container.querySelector('[data-testid=import-confirm]') as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      vi.advanceTimersByTime(1_200_000);
    });
    expect(container.querySelector('[data-testid=import-expired]')?.textContent).toBe(
      'This preview has expired. Cancel and choose the files again.',
    );
    expect((container.querySelector('[data-testid=import-confirm]') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the import rows', () => {
  it('accept the episode numbers the library stores', () => {
    const cases: [string, string, string | null][] = [
      ['1', '12', null],
      ['2', '0', null],
      ['1', '7.5', null],
      ['1', '01', 'Episode: a number such as 1, 12 or 7.5.'],
      ['1', '7.50', 'Episode: a number such as 1, 12 or 7.5.'],
      ['1', '7.', 'Episode: a number such as 1, 12 or 7.5.'],
      ['1', '', 'Episode: enter its number.'],
      ['0', '1', 'Season: a number from 1 to 1000.'],
      ['1001', '1', 'Season: a number from 1 to 1000.'],
    ];
    for (const [season, episode, expected] of cases)
      expect(rowProblem({ season, episode, kind: 'regular' }), `${season}/${episode}`).toBe(expected);
  });

  it('leave unchanged rows out of the corrections', () => {
    const items = draft().items;
    const values = Object.fromEntries(items.map((i) => [i.selectionId, { season: '1', episode: i.episodeNumber!, kind: i.episodeKind }]));
    expect(corrections(items, values)).toEqual([]);
    values[items[0].selectionId] = { season: '2', episode: ' 1 ', kind: 'movie' };
    expect(corrections(items, values)).toEqual([{ selectionId: items[0].selectionId, seasonNumber: 2, episodeKind: 'movie' }]);
  });
});
