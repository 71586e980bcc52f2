import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { CardsPage } from './CardsPage';
import type { BrowseCatalog, BrowseItem, NativeDeck } from './commands';
import { clashingDeck, filterItems, formatCue } from './format';
import { freshContainer, settle } from '../testing/view';

let container: HTMLElement;

afterEach(() => render(null, container));
beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<CardsPage />, container));
  await settle();
}

async function click(selector: string) {
  const element = container.querySelector(selector) as HTMLElement | null;
  if (!element) throw new Error(`no ${selector}`);
  await act(async () => element.click());
  await settle();
}

async function type(selector: string, value: string) {
  await act(async () => {
    const input = container.querySelector(selector) as HTMLInputElement;
    input.value = value;
    input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  });
  await settle();
}

async function submit(selector: string) {
  await act(async () => (container.querySelector(selector) as HTMLFormElement).requestSubmit());
  await settle();
}

const DEFAULT: NativeDeck = { id: '00000000-0000-4000-8000-000000000001', name: 'Default', cardCount: 1, isDefault: true };
const FRIEREN: NativeDeck = { id: '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d01', name: 'Frieren', cardCount: 12, isDefault: false };

function own(id: string, characters: string, over: Partial<BrowseItem> = {}): BrowseItem {
  return {
    id,
    source: 'yarnoCard',
    kind: 'word',
    characters,
    readings: ['まほう'],
    meanings: ['magic'],
    knowledge: 'learning',
    srsStage: null,
    level: null,
    partsOfSpeech: [],
    createdAt: '2026-01-01T00:00:00+00:00',
    dueAt: '2099-01-01T00:00:00+00:00',
    lastReviewedAt: null,
    contextSentence: null,
    contextTranslation: null,
    deckId: DEFAULT.id,
    deckName: 'Default',
    cardSource: null,
    audioAttachmentId: null,
    imageAttachmentId: null,
    imageAttachmentAlt: null,
    availableAt: null,
    passedAt: null,
    burnedAt: null,
    syncedAt: null,
    ...over,
  };
}

function subject(id: number, characters: string): BrowseItem {
  return {
    ...own(`wanikani-${id}`, characters),
    source: 'wanikani',
    kind: 'kanji',
    readings: ['いち'],
    meanings: ['One'],
    knowledge: 'known',
    srsStage: 6,
    level: 1,
    createdAt: null,
    dueAt: null,
    deckId: null,
    deckName: null,
    syncedAt: '2026-01-15T00:00:00+00:00',
  };
}

function catalog(items: BrowseItem[], over: Partial<BrowseCatalog> = {}): BrowseCatalog {
  return { items, total: items.length, known: 1, limited: false, decks: [DEFAULT, FRIEREN], ...over };
}

const MAGIC = own('0190a3c2-0000-7000-8000-0000000000c1', '魔法', {
  deckId: FRIEREN.id,
  deckName: 'Frieren',
  lastReviewedAt: '2026-01-02T10:00:00+00:00',
  cardSource: { episodeId: 'e1', episodeTitle: 'Frieren 01', cueStartMs: 754_000, cueEndMs: 757_000 },
});
const rows = () => Array.from(container.querySelectorAll('.card-row'));

describe('Cards', () => {
  it('lists own cards then subjects with their details, counts and the limited notice', async () => {
    await show(new FakeBridge({ get_browse_catalog: () => catalog([MAGIC, subject(440, '一')], { total: 20_001, limited: true }) }));
    expect(rows().map((r) => r.getAttribute('data-source'))).toEqual(['yarnoCard', 'wanikani']);
    const magic = rows()[0];
    expect(magic.querySelector('.card-characters')?.getAttribute('lang')).toBe('ja');
    expect(magic.textContent).toContain('まほう');
    expect(magic.textContent).toContain('magic');
    expect(magic.textContent).toContain('Frieren 01 · 12:34');
    expect(magic.textContent).toContain('Frieren');
    expect(magic.querySelector('[aria-label="Edit 魔法"]')).not.toBeNull();
    expect(rows()[1].querySelector('[aria-label^="Edit"]')).toBeNull();
    expect(container.querySelector('[data-testid="cards-summary"]')?.textContent).toBe('20,001 cards · 1 known');
    expect(container.querySelector('[role="note"]')?.textContent).toContain('first 10,000');
  });

  it('filters by source and searches characters, readings and meanings', async () => {
    await show(new FakeBridge({ get_browse_catalog: () => catalog([MAGIC, subject(440, '一')]) }));
    await click('input[value="wanikani"]');
    expect(rows().map((r) => r.getAttribute('data-id'))).toEqual(['wanikani-440']);
    await click('input[value="all"]');
    await type('input[name="card-search"]', 'MAGIC');
    expect(rows().map((r) => r.getAttribute('data-id'))).toEqual([MAGIC.id]);
    await type('input[name="card-search"]', 'zzz');
    expect(container.textContent).toContain('No card matches.');
  });

  it('renders only the rows in view of a 20,000-row catalogue', async () => {
    const items: BrowseItem[] = [];
    for (let i = 0; i < 10_000; i++) items.push(own(`c${i}`, `単語${i}`));
    for (let i = 0; i < 10_000; i++) items.push(subject(i, `字${i}`));
    await show(new FakeBridge({ get_browse_catalog: () => catalog(items) }));
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().length).toBeLessThan(40);
    const body = container.querySelector('.virtual-list-body') as HTMLElement;
    expect(body.style.height).toBe(`${20_000 * 112}px`);
    const list = container.querySelector('.virtual-list') as HTMLElement;
    await act(async () => {
      list.scrollTop = 112 * 15_000;
      list.dispatchEvent(new Event('scroll'));
    });
    expect(rows().some((r) => r.getAttribute('data-id') === 'wanikani-5000')).toBe(true);
    expect(rows().length).toBeLessThan(40);
  });

  it('edits a card into another deck and shows the catalogue the edit answers', async () => {
    const moved = { ...MAGIC, deckId: DEFAULT.id, deckName: 'Default' };
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([MAGIC]),
      update_native_card: () => catalog([moved], { decks: [{ ...DEFAULT, cardCount: 2 }, { ...FRIEREN, cardCount: 11 }] }),
    });
    await show(bridge);
    await click('[aria-label="Edit 魔法"]');
    expect((container.querySelector('#card-prompt') as HTMLInputElement).value).toBe('魔法');
    await type('#card-deck', DEFAULT.id);
    await submit('form.card-editor');
    expect(bridge.calls.find((c) => c.name === 'update_native_card')?.args).toEqual({
      cardId: MAGIC.id,
      card: { prompt: '魔法', reading: 'まほう', answer: 'magic', contextSentence: null, deckUid: DEFAULT.id },
    });
    expect(container.querySelector('form.card-editor')).toBeNull();
    expect(rows()[0].querySelector('.badge')?.textContent).toBe('Default');
    expect(container.querySelector('[data-deck="Default"] .deck-count')?.textContent).toBe('2 cards');
    expect(bridge.calls.filter((c) => c.name === 'get_browse_catalog')).toHaveLength(1);
  });

  it('fetches the list again after a failed edit and keeps the form open with the error', async () => {
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([MAGIC]),
      update_native_card: () => {
        throw 'Yarno could not complete that local action.';
      },
    });
    await show(bridge);
    await click('[aria-label="Edit 魔法"]');
    await submit('form.card-editor');
    expect(bridge.calls.filter((c) => c.name === 'get_browse_catalog')).toHaveLength(2);
    expect(container.querySelector('form.card-editor [role="alert"]')?.textContent).toBe(
      'Yarno could not complete that local action.',
    );
  });

  it('adds a card, then shows the fetched list', async () => {
    let items = [MAGIC];
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog(items),
      create_native_cards: () => {
        items = [MAGIC, own('new', '猫', { readings: ['ねこ'], meanings: ['cat'] })];
        return { imported: 1, activityId: 'a' };
      },
    });
    await show(bridge);
    await click('.page-heading .primary');
    await submit('form.card-editor');
    expect(container.querySelector('form.card-editor [role="alert"]')?.textContent).toBe('A card needs a prompt and an answer.');
    await type('#card-prompt', '猫');
    await type('#card-reading', 'ねこ');
    await type('#card-answer', 'cat');
    await type('#card-deck', FRIEREN.id);
    await submit('form.card-editor');
    expect(bridge.calls.find((c) => c.name === 'create_native_cards')?.args).toEqual({
      cards: [{ prompt: '猫', reading: 'ねこ', answer: 'cat', contextSentence: null, deckUid: FRIEREN.id }],
    });
    expect(rows().map((r) => r.getAttribute('data-id'))).toEqual([MAGIC.id, 'new']);
  });

  it('removes a card only after confirming', async () => {
    const bridge = new FakeBridge({ get_browse_catalog: () => catalog([MAGIC]), remove_native_card: () => catalog([]) });
    await show(bridge);
    await click('[aria-label="Remove 魔法"]');
    expect(bridge.calls.some((c) => c.name === 'remove_native_card')).toBe(false);
    await click('.card-row .danger-button');
    expect(bridge.calls.find((c) => c.name === 'remove_native_card')?.args).toEqual({ cardId: MAGIC.id });
    expect(container.textContent).toContain('No cards yet');
  });

  it('lists the decks with the default first and not removable, and removes a deck after naming its count', async () => {
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([MAGIC]),
      remove_native_deck: () => catalog([], { decks: [DEFAULT] }),
    });
    await show(bridge);
    const decks = Array.from(container.querySelectorAll('.deck'));
    expect(decks.map((d) => d.getAttribute('data-deck'))).toEqual(['Default', 'Frieren']);
    expect(decks[0].querySelector('[aria-label^="Remove deck"]')).toBeNull();
    await click('[aria-label="Remove deck Frieren"]');
    expect(container.querySelector('.deck-confirm')?.textContent).toContain('Remove “Frieren” and its 12 cards?');
    await click('[data-testid="confirm-remove-deck"]');
    expect(bridge.calls.find((c) => c.name === 'remove_native_deck')?.args).toEqual({ deckId: FRIEREN.id });
    expect(Array.from(container.querySelectorAll('.deck')).map((d) => d.getAttribute('data-deck'))).toEqual(['Default']);
  });

  it('warns before sending a deck name an active deck has, ignoring ASCII case', async () => {
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([]),
      create_native_deck: ({ name }: { name: string }) => [DEFAULT, FRIEREN, { id: 'd3', name, cardCount: 0, isDefault: false }],
    });
    await show(bridge);
    await type('#new-deck-name', '  FRIEREN ');
    await submit('form.new-deck');
    expect(container.querySelector('.decks-panel [role="alert"]')?.textContent).toBe('A deck named “Frieren” already exists.');
    expect(bridge.calls.some((c) => c.name === 'create_native_deck')).toBe(false);
    await type('#new-deck-name', 'Verbs');
    await submit('form.new-deck');
    expect(bridge.calls.find((c) => c.name === 'create_native_deck')?.args).toEqual({ name: 'Verbs' });
    expect(container.querySelector('[data-deck="Verbs"]')).not.toBeNull();
  });

  it('shows a failed load and renders card texts as text', async () => {
    let fail = true;
    const bridge = new FakeBridge({
      get_browse_catalog: () => {
        if (fail) throw 'Yarno could not complete that local action.';
        return catalog([own('x', '<b>bold</b>', { meanings: ['<script>alert(1)</script>'] })]);
      },
    });
    await show(bridge);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
    fail = false;
    await click('.card .primary');
    expect(container.querySelector('b')).toBeNull();
    expect(container.querySelector('script')).toBeNull();
    expect(rows()[0].querySelector('.card-characters')?.textContent).toBe('<b>bold</b>');
  });
});

describe('Card details', () => {
  const png = [0x89, 0x50, 0x4e, 0x47];
  const SOURCED = own('0190a3c2-0000-7000-8000-0000000000c2', '剣', {
    readings: ['けん'],
    meanings: ['<b>x</b>'],
    deckId: FRIEREN.id,
    deckName: 'Frieren',
    contextSentence: 'この剣は勇者のものだ',
    contextTranslation: 'This sword belongs to the hero.',
    lastReviewedAt: null,
    cardSource: { episodeId: 'e1', episodeTitle: '[SubsPlease] Sousou no Frieren - 01 (1080p)', cueStartMs: 61_000, cueEndMs: 63_500 },
    imageAttachmentId: 'img-1',
    imageAttachmentAlt: 'Himmel holding the sword',
    audioAttachmentId: 'aud-1',
  });
  const BIG: BrowseItem = {
    ...subject(2467, '大人'),
    kind: 'word',
    readings: ['おとな'],
    meanings: ['Adult', 'Grown Up'],
    knowledge: 'burned',
    srsStage: 9,
    level: 3,
    partsOfSpeech: ['noun', 'no adjective'],
    availableAt: null,
    passedAt: '2025-06-01T10:00:00+00:00',
    burnedAt: '2026-01-20T08:00:00+00:00',
  };

  it("shows a subject's SRS stage, level, parts of speech and times", async () => {
    await show(new FakeBridge({ get_browse_catalog: () => catalog([SOURCED, BIG]) }));
    await click('[data-id="wanikani-2467"] .card-row-main');
    const panel = container.querySelector('[data-testid="card-detail"]')!;
    expect(panel.getAttribute('data-id')).toBe('wanikani-2467');
    const fields = Object.fromEntries(
      Array.from(panel.querySelectorAll('dt')).map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    );
    expect(fields).toMatchObject({
      Reading: 'おとな',
      Meanings: 'Adult, Grown Up',
      Knowledge: 'Burned',
      'SRS stage': '9',
      Level: '3',
      'Parts of speech': 'noun, no adjective',
      Available: '—',
    });
    expect(fields.Passed).not.toBe('—');
    expect(fields.Burned).not.toBe('—');
    expect(fields.Synced).not.toBe('—');
    expect(panel.querySelector('h2')?.getAttribute('lang')).toBe('ja');
    expect(container.querySelector('[data-id="wanikani-2467"] .card-row-main')?.getAttribute('aria-pressed')).toBe('true');
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    await settle();
    expect(container.querySelector('[data-testid="card-detail"]')).toBeNull();
  });

  it("shows a card's fields as text, its episode cue as m:ss, its image and, on request, its audio", async () => {
    const created: string[] = [];
    const createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob.type);
      return `blob:test/${created.length}`;
    });
    const revokeObjectURL = vi.fn();
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([SOURCED, BIG]),
      browse_native_card_image: () => ({ contentType: 'image/png', bytes: png }),
      browse_native_card_audio: () => ({ contentType: 'audio/wav', bytes: [0x52, 0x49, 0x46, 0x46] }),
    });
    await show(bridge);
    await click(`[data-id="${SOURCED.id}"] .card-row-main`);
    const panel = container.querySelector('[data-testid="card-detail"]')!;
    const fields = Object.fromEntries(
      Array.from(panel.querySelectorAll('dt')).map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    );
    expect(fields).toMatchObject({
      Reading: 'けん',
      Meaning: '<b>x</b>',
      Knowledge: 'Learning',
      Deck: 'Frieren',
      'Last review': 'never',
      Context: 'この剣は勇者のものだ',
      Translation: 'This sword belongs to the hero.',
      Episode: '[SubsPlease] Sousou no Frieren - 01 (1080p) · 1:01–1:03',
    });
    expect(panel.querySelector('b')).toBeNull();
    const image = panel.querySelector('[data-testid="card-image"]') as HTMLImageElement;
    expect(image.getAttribute('alt')).toBe('Himmel holding the sword');
    expect(image.getAttribute('src')).toBe('blob:test/1');
    expect(bridge.calls.find((c) => c.name === 'browse_native_card_image')?.args).toEqual({ cardId: SOURCED.id, attachmentId: 'img-1' });
    expect(bridge.calls.some((c) => c.name === 'browse_native_card_audio')).toBe(false);

    await click('.card-detail-media button');
    expect(panel.querySelector('[data-testid="card-audio"]')?.getAttribute('src')).toBe('blob:test/2');
    expect(created).toEqual(['image/png', 'audio/wav']);
    await click('[aria-label="Close details"]');
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:test/1');
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:test/2');
  });

  it('says so when the image cannot be read, and shows nothing of an unexpected type', async () => {
    Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:test/x'), revokeObjectURL: vi.fn() });
    await show(
      new FakeBridge({
        get_browse_catalog: () => catalog([SOURCED]),
        browse_native_card_image: () => ({ contentType: 'text/html', bytes: [60, 98, 62] }),
      }),
    );
    await click(`[data-id="${SOURCED.id}"] .card-row-main`);
    expect(container.querySelector('[data-testid="card-image"]')).toBeNull();
    expect(container.querySelector('.card-detail')?.textContent).toContain('The image could not be shown.');
  });

  it('narrows the list to the chosen deck and back', async () => {
    await show(new FakeBridge({ get_browse_catalog: () => catalog([MAGIC, own('c2', '勇者'), subject(440, '一')]) }));
    await click('[data-deck="Frieren"] .deck-choice');
    expect(rows().map((r) => r.getAttribute('data-id'))).toEqual([MAGIC.id]);
    expect(container.querySelector('[data-deck="Frieren"] .deck-choice')?.getAttribute('aria-pressed')).toBe('true');
    expect(container.querySelector('[data-testid="deck-filter"]')?.textContent).toContain('Frieren');
    expect(container.querySelector('[data-testid="deck-filter"]')?.getAttribute('aria-label')).toBe('Only deck Frieren: show every deck');
    await click('[data-deck="Default"] .deck-choice');
    expect(rows().map((r) => r.getAttribute('data-id'))).toEqual(['c2']);
    await click('[data-testid="deck-filter"]');
    expect(rows()).toHaveLength(3);
  });
});

describe('card browser helpers', () => {
  it('filters, finds a clashing deck name and formats cue times', () => {
    expect(filterItems([MAGIC, subject(1, '一')], 'yarnoCard', '').map((i) => i.id)).toEqual([MAGIC.id]);
    expect(filterItems([MAGIC], 'all', ' まほ ')).toHaveLength(1);
    expect(clashingDeck([DEFAULT, FRIEREN], 'frieren')?.name).toBe('Frieren');
    expect(clashingDeck([{ ...FRIEREN, name: 'Ä' }], 'ä')).toBeUndefined();
    expect([formatCue(0), formatCue(61_500), formatCue(3_723_000)]).toEqual(['0:00', '1:01', '1:02:03']);
  });
});
