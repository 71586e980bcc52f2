import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import type { EpisodeDetail, EpisodeVocabulary, EpisodeWord } from '../library/commands';
import { freshContainer, settle } from '../testing/view';
import { EpisodeWordActions } from './EpisodeWordActions';

const EPISODE = '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e';
const word = (extra: Partial<EpisodeWord> = {}): EpisodeWord => ({
  raw: '図書館', normalized: '図書館', occurrences: 2, dictionaryMeaning: 'library', character: null, state: 'unknown',
  source: null, knownViaWanikani: false, hasNativeFsrs: false, pendingIntentId: null, ...extra,
});
const page = (w: EpisodeWord): EpisodeVocabulary => ({
  totalOccurrences: 2, uniqueWords: 1, wanikaniWords: 0, nativeFsrsWords: 0, untrackedWords: 1, wordOffset: 12, wordLimit: 12, wordTotal: 13, frequentWords: [w],
});
const detail = (w: EpisodeWord) => ({ episode: {}, animeLink: null, vocabulary: page(w) }) as unknown as EpisodeDetail;

function Harness() {
  const [shown, setShown] = useState(page(word()));
  return (
    <ul>
      {shown.frequentWords.map((w) => (
        <li key={w.normalized}>
          <EpisodeWordActions episodeId={EPISODE} word={w} wordOffset={shown.wordOffset} onPage={setShown} />
        </li>
      ))}
    </ul>
  );
}

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(async () => {
  await act(async () => render(null, container));
});
const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;

describe('Episode word card actions', () => {
  it('marks a word, then makes its card, each answer replacing the list', async () => {
    const bridge = new FakeBridge({
      queue_episode_word: () => detail(word({ pendingIntentId: 'intent-1' })),
      get_native_decks: () => [{ id: 'd1', name: 'Default', cardCount: 0, isDefault: true }],
      create_episode_word_card: () => detail(word({ state: 'review', hasNativeFsrs: true })),
    });
    bridge.install();
    await act(async () => render(<Harness />, container));
    await act(async () => button('Mark for a card').click());
    await settle();
    expect(bridge.calls[0]).toEqual({ name: 'queue_episode_word', args: { episodeId: EPISODE, word: '図書館', wordOffset: 12 } });
    await act(async () => button('Make card').click());
    await settle();
    const meaning = container.querySelector('input[id$="-meaning"]') as HTMLInputElement;
    expect(meaning.value).toBe('library');
    const reading = container.querySelector('input[id$="-reading"]') as HTMLInputElement;
    await act(async () => {
      reading.value = 'としょかん';
      reading.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => button('Add card').click());
    await settle();
    expect(bridge.calls.find((c) => c.name === 'create_episode_word_card')?.args).toEqual({
      input: { episodeId: EPISODE, intentId: 'intent-1', reading: 'としょかん', meaning: 'library', deckUid: 'd1', wordOffset: 12 },
    });
    // The word now has a card: no more actions.
    expect(container.querySelectorAll('button')).toHaveLength(0);
  });

  it('shows the card error and keeps the word', async () => {
    const bridge = new FakeBridge({
      queue_episode_word: () => {
        throw 'CARD_INTENT_INVALID:That word or card is no longer available from this episode.';
      },
    });
    bridge.install();
    await act(async () => render(<Harness />, container));
    await act(async () => button('Mark for a card').click());
    await settle();
    expect(container.querySelector('[role=alert]')?.textContent).toBe('That word or line is no longer available. Refresh the line and try again.');
    expect(button('Mark for a card')).toBeDefined();
  });
});
