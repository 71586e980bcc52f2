import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { AnkiImportPage } from './AnkiImportPage';
import type { AnkiPackageImportPreview, AnkiPackageImportSummary } from './commands';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(() => render(null, container));

const DECKS = [
  { id: 'default', name: 'Default', cardCount: 0, isDefault: true },
  { id: 'core', name: 'Core', cardCount: 2, isDefault: false },
];

function preview(over: Partial<AnkiPackageImportPreview> = {}): AnkiPackageImportPreview {
  return {
    draftId: 'draft-1',
    deckName: '日本語::Core 2k',
    fieldNames: ['Expression', 'Reading', 'Meaning', 'Picture'],
    importable: 4,
    skippedDuplicates: 1,
    imageCount: 2,
    mapping: { prompt: 'Expression', reading: 'Reading', meaning: 'Meaning', contextSentence: null, sentenceTranslation: null, image: 'Picture' },
    samples: [
      { prompt: '図書館', reading: 'としょかん', meaning: 'library', contextSentence: '図書館に行く。', contextTranslation: null, hasImage: true, imageSide: 'answer' },
      { prompt: '<b>行く</b>', reading: 'いく', meaning: 'to go', contextSentence: null, contextTranslation: null, hasImage: false, imageSide: null },
    ],
    skippedNotes: 1,
    skipped: [{ label: '長い説明', reason: 'a field is longer than a card allows' }],
    ...over,
  };
}

function summary(over: Partial<AnkiPackageImportSummary> = {}): AnkiPackageImportSummary {
  return {
    id: 'import-1',
    deckName: '日本語::Core 2k',
    importedAt: '2026-12-16T10:00:00+00:00',
    importedCards: 4,
    activeCards: 3,
    reviewedCards: 2,
    knownCards: 1,
    imageCount: 2,
    skippedDuplicates: 1,
    nativeDeckName: null,
    nativeDeckCount: 2,
    ...over,
  };
}

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<AnkiImportPage />, container));
  await settle();
}

function button(text: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent?.includes(text));
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

async function click(text: string) {
  await act(async () => button(text).click());
  await settle();
}

describe('Import from Anki', () => {
  it('previews a package, maps a field again, imports into the chosen deck and lists the import', async () => {
    let imports: AnkiPackageImportSummary[] = [];
    const bridge = new FakeBridge({
      get_anki_package_imports: () => imports,
      get_native_decks: () => DECKS,
      preview_anki_package_import: () => preview(),
      preview_anki_package_import_mapping: ({ mapping }) =>
        preview({ mapping, samples: [{ ...preview().samples[0], meaning: 'としょかん', hasImage: false, imageSide: null }] }),
      confirm_anki_package_import: () => {
        imports = [summary()];
        return { imported: 4, activityId: 'a' };
      },
    });
    await show(bridge);
    expect(container.textContent).toContain('No package imported yet.');
    await click('Import Anki package…');
    expect(container.querySelector('[data-testid="anki-deck-name"]')?.textContent).toBe('日本語::Core 2k');
    expect(container.textContent).toContain('4 cards to import');
    expect(container.textContent).toContain('1 already imported');
    expect(container.textContent).toContain('image on the answer side');
    expect(container.textContent).toContain('長い説明: a field is longer than a card allows');
    // Package texts are text, never markup.
    expect(container.querySelector('.anki-sample b')).toBeNull();
    expect(container.textContent).toContain('<b>行く</b>');
    expect((container.querySelector('#anki-deck') as HTMLSelectElement).value).toBe('default');

    const meaning = container.querySelector('#anki-map-meaning') as HTMLSelectElement;
    await act(async () => {
      meaning.value = 'Reading';
      meaning.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'preview_anki_package_import_mapping',
      args: { draftId: 'draft-1', mapping: { ...preview().mapping, meaning: 'Reading' } },
    });
    expect(container.textContent).toContain('としょかん');

    const deck = container.querySelector('#anki-deck') as HTMLSelectElement;
    await act(async () => {
      deck.value = 'core';
      deck.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await click('Import 4 cards');
    expect(bridge.calls.find((c) => c.name === 'confirm_anki_package_import')?.args).toEqual({
      draftId: 'draft-1',
      deckUid: 'core',
      mapping: { ...preview().mapping, meaning: 'Reading' },
    });
    expect(container.querySelector('[data-testid="anki-notice"]')?.textContent).toBe('Imported 4 cards.');
    expect(container.querySelector('[data-testid="anki-preview"]')).toBeNull();
    expect(container.textContent).toContain('4 cards imported · 3 active · 2 reviewed · 1 known · 2 images · 1 skipped');
    expect(container.textContent).toContain('In 2 decks');
  });

  it('stays silent when the panel is closed and shows other failures', async () => {
    let answer: unknown = 'ANKI_IMPORT_CANCELLED:No Anki package was selected.';
    const bridge = new FakeBridge({
      get_anki_package_imports: () => [],
      preview_anki_package_import: () => {
        throw answer;
      },
    });
    await show(bridge);
    await click('Import Anki package…');
    expect(container.querySelector('[role="alert"]')).toBeNull();
    answer = 'Yarno could not complete that local action.';
    await click('Import Anki package…');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
  });

  it('removes a past import after confirmation and shows the list it answers', async () => {
    const bridge = new FakeBridge({
      get_anki_package_imports: () => [summary({ nativeDeckName: 'Core', nativeDeckCount: 1 }), summary({ id: 'import-2', deckName: 'Kana' })],
      remove_anki_package_import: () => [summary({ id: 'import-2', deckName: 'Kana' })],
    });
    await show(bridge);
    expect(container.textContent).toContain('In Core');
    await act(async () => (container.querySelector('[aria-label="Remove the import of 日本語::Core 2k"]') as HTMLButtonElement).click());
    expect(container.textContent).toContain('Remove this import and archive its 3 cards?');
    await click('Remove');
    expect(bridge.calls.at(-1)).toEqual({ name: 'remove_anki_package_import', args: { importId: 'import-1' } });
    expect(container.querySelectorAll('.anki-import')).toHaveLength(1);
    expect(container.textContent).toContain('Kana');
  });

  it('imports a TSV export picked in the page and shows the count', async () => {
    const bridge = new FakeBridge({
      get_anki_package_imports: () => [],
      import_anki_tsv: () => ({ imported: 2, activityId: 'a' }),
    });
    await show(bridge);
    const input = container.querySelector('[data-testid="tsv-file"]') as HTMLInputElement;
    const file = new File(['図書館\tとしょかん\tlibrary\n'], 'notes.txt', { type: 'text/plain' });
    Object.defineProperty(input, 'files', { value: [file] });
    await act(async () => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle(30);
    expect(bridge.calls.at(-1)).toEqual({ name: 'import_anki_tsv', args: { content: '図書館\tとしょかん\tlibrary\n' } });
    expect(container.querySelector('[data-testid="tsv-result"]')?.textContent).toBe('Imported 2 cards.');
  });
});
