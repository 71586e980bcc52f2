import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { ReviewPage } from '../review/ReviewPage';
import { freshContainer, settle } from '../testing/view';
import { CardsPage } from './CardsPage';
import type { BrowseCatalog, BrowseItem, NativeReviewPrompt } from './commands';

let container: HTMLElement;
let created: string[];
let revoked: string[];
let played: string[];

beforeEach(() => {
  container = freshContainer();
  created = [];
  revoked = [];
  played = [];
  let next = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:media-${next++}`;
    created.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => void revoked.push(url));
  vi.stubGlobal(
    'Audio',
    class {
      constructor(private src: string) {}
      play() {
        played.push(this.src);
        return Promise.resolve();
      }
    },
  );
});
afterEach(() => {
  render(null, container);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const WAV = { contentType: 'audio/wav', bytes: [82, 73, 70, 70] };
const PNG = { contentType: 'image/png', bytes: [137, 80, 78, 71] };

function prompt(over: Partial<NativeReviewPrompt> = {}): NativeReviewPrompt {
  return {
    attemptId: 'attempt-1',
    owner: 'nativeFsrs',
    sourceLabel: 'Yarno card · FSRS',
    characters: '図書館',
    contextSentence: '図書館に行く。',
    contextTranslation: null,
    acceptedAnswer: 'library',
    acceptedReading: 'としょかん',
    question: 'recall',
    remaining: 1,
    audioAttachmentId: 'audio-1',
    imageAttachmentId: 'image-1',
    imageAttachmentAlt: 'a library',
    imageAttachmentSide: 'answer',
    ...over,
  };
}

function card(over: Partial<BrowseItem> = {}): BrowseItem {
  return {
    id: 'card-1',
    source: 'yarnoCard',
    kind: 'word',
    characters: '図書館',
    readings: ['としょかん'],
    meanings: ['library'],
    knowledge: 'new',
    srsStage: null,
    level: null,
    partsOfSpeech: [],
    createdAt: null,
    dueAt: null,
    lastReviewedAt: null,
    contextSentence: null,
    contextTranslation: null,
    deckId: 'd',
    deckName: 'Default',
    cardSource: null,
    audioAttachmentId: 'audio-1',
    imageAttachmentId: 'image-1',
    imageAttachmentAlt: 'a library',
    availableAt: null,
    passedAt: null,
    burnedAt: null,
    syncedAt: null,
    ...over,
  };
}

function catalog(items: BrowseItem[]): BrowseCatalog {
  return { items, total: items.length, known: 0, limited: false, decks: [{ id: 'd', name: 'Default', cardCount: 1, isDefault: true }] };
}

async function show(bridge: FakeBridge, page: preact.JSX.Element) {
  bridge.install();
  await act(async () => render(page, container));
  await settle();
}

async function clickButton(label: string) {
  const button = [...container.querySelectorAll('button')].find(
    (b) => b.textContent?.includes(label) || b.getAttribute('aria-label') === label,
  ) as HTMLButtonElement;
  if (!button) throw new Error(`no button ${label}`);
  await act(async () => button.click());
  await settle();
}

describe('Card media', () => {
  it('review plays the audio and shows an answer-side image only after the reveal', async () => {
    const bridge = new FakeBridge({
      start_native_review: () => prompt(),
      native_card_audio: () => WAV,
      native_card_image: () => PNG,
    });
    await show(bridge, <ReviewPage />);
    expect(container.querySelector('img')).toBeNull();
    await clickButton('Play audio');
    expect(bridge.calls.find((c) => c.name === 'native_card_audio')?.args).toEqual({ attemptId: 'attempt-1', attachmentId: 'audio-1' });
    expect(played).toEqual(['blob:media-0']);
    await clickButton('Show answer');
    const image = container.querySelector('img.card-image') as HTMLImageElement;
    expect(image.getAttribute('src')).toBe('blob:media-1');
    expect(image.getAttribute('alt')).toBe('a library');
    render(null, container);
    expect(revoked.sort()).toEqual(['blob:media-0', 'blob:media-1']);
  });

  it('review shows a prompt-side image with the question', async () => {
    await show(
      new FakeBridge({ start_native_review: () => prompt({ imageAttachmentSide: 'prompt', audioAttachmentId: null }), native_card_image: () => PNG }),
      <ReviewPage />,
    );
    expect(container.querySelector('img.card-image')).not.toBeNull();
    expect(container.textContent).not.toContain('Play audio');
  });

  it('the play button says when the audio is gone or unplayable, and tries again on the next press', async () => {
    const answers = [null, { contentType: 'text/html', bytes: [60] }, WAV];
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([card({ imageAttachmentId: null })]),
      browse_native_card_audio: () => answers.shift() ?? null,
    });
    await show(bridge, <CardsPage />);
    await clickButton('Play');
    expect(container.textContent).toContain('This card has no audio any more.');
    await clickButton('Play');
    expect(container.textContent).toContain('The audio could not be played.');
    expect(created).toEqual([]);
    await clickButton('Play');
    await clickButton('Play');
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(played).toEqual(['blob:media-0', 'blob:media-0']);
    expect(bridge.calls.filter((c) => c.name === 'browse_native_card_audio')).toHaveLength(3);
  });

  it('the card browser plays audio, shows the image and removes the audio after confirmation', async () => {
    const bridge = new FakeBridge({
      get_browse_catalog: () => catalog([card()]),
      browse_native_card_audio: () => WAV,
      browse_native_card_image: () => PNG,
      remove_native_card_audio: () => catalog([card({ audioAttachmentId: null })]),
    });
    await show(bridge, <CardsPage />);
    await clickButton('Play');
    expect(played).toHaveLength(1);
    const imageButton = container.querySelector('[aria-label="Show the image of 図書館"]') as HTMLButtonElement;
    imageButton.focus();
    await clickButton('Show the image of 図書館');
    expect(container.querySelector('[role="dialog"] img')?.getAttribute('alt')).toBe('a library');
    expect(document.activeElement?.textContent).toBe('Close');
    await clickButton('Close');
    expect(container.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(imageButton);

    await clickButton('Remove the audio of 図書館');
    expect(bridge.calls.some((c) => c.name === 'remove_native_card_audio')).toBe(false);
    expect(container.textContent).toContain("Remove this card's audio?");
    await clickButton('Remove audio');
    expect(bridge.calls.find((c) => c.name === 'remove_native_card_audio')?.args).toEqual({ cardId: 'card-1', attachmentId: 'audio-1' });
    expect(container.textContent).toContain('Removed the audio of “図書館”.');
    expect(container.textContent).not.toContain('Play');
  });
});
