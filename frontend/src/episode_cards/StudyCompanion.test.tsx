import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import type { SubtitleLineBreakdown } from '../line_analysis/commands';
import type { PlaybackPresentation } from '../player/commands';
import { freshContainer, settle } from '../testing/view';
import { StudyCompanion } from './StudyCompanion';

const TOKEN = '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e:0';
const breakdown = (state: 'unknown' | 'review'): SubtitleLineBreakdown => ({
  line: '図書館に行く',
  cueToken: TOKEN,
  tokens: [
    { id: 't0', surface: '図書館', spanStart: 0, spanEnd: 3, lemma: '図書館', reading: 'としょかん', partOfSpeech: ['noun'], conjugation: null, meaningHints: ['library', 'public library'], role: 'lexical', studyState: state, source: state === 'review' ? 'nativeFsrs' : null, confidence: 'high', cardable: state === 'unknown' },
    { id: 't1', surface: 'に', spanStart: 3, spanEnd: 4, lemma: 'に', reading: 'に', partOfSpeech: ['particle'], conjugation: null, meaningHints: [], role: 'particle', studyState: 'unknown', source: null, confidence: 'high', cardable: false },
  ],
  grammarNotes: [],
});
const paused: PlaybackPresentation = { active: true, paused: true, currentCue: '図書館に行く', cueToken: TOKEN, cueAnalyzable: true };
const DECKS = [
  { id: 'd-default', name: 'Default', cardCount: 3, isDefault: true },
  { id: 'd-anime', name: 'Anime words', cardCount: 0, isDefault: false },
];

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(async () => {
  await act(async () => render(null, container));
});

async function waitFor(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 5));
    });
  }
  expect(check()).toBe(true);
}
const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
const input = (id: string) => container.querySelector(`#${id}`) as HTMLInputElement;
async function type(id: string, value: string) {
  await act(async () => {
    input(id).value = value;
    input(id).dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function openForm(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<StudyCompanion pollMs={5} />, container));
  await settle();
  await waitFor(() => !!button('Make a card') && !button('Make a card').disabled);
  await act(async () => button('Make a card').click());
  await waitFor(() => container.querySelectorAll('#card-deck option').length === 2);
}

describe('Subtitle card form', () => {
  it('prefills the word, adds the card with audio and analyses the line again', async () => {
    let state: 'unknown' | 'review' = 'unknown';
    const bridge = new FakeBridge({
      get_mpv_playback: () => paused,
      analyze_current_subtitle_line: () => breakdown(state),
      get_native_decks: () => DECKS,
      create_subtitle_card: () => {
        state = 'review';
        return { imported: 1, activityId: 'a1' };
      },
    });
    await openForm(bridge);
    expect(input('card-expression').value).toBe('図書館');
    expect(input('card-expression').getAttribute('lang')).toBe('ja');
    expect(input('card-reading').value).toBe('としょかん');
    expect(input('card-meaning').value).toBe('library');
    expect((container.querySelector('#card-deck') as HTMLSelectElement).value).toBe('d-default');
    expect((container.querySelector('.card-form input[type=checkbox]') as HTMLInputElement).checked).toBe(true);

    await type('card-meaning', 'library (building)');
    await act(async () => button('Add card').click());
    await waitFor(() => container.querySelector('.card-added')?.textContent === 'Card added');
    expect(bridge.calls.find((c) => c.name === 'create_subtitle_card')?.args).toEqual({
      input: { cueToken: TOKEN, tokenId: 't0', expression: '図書館', reading: 'としょかん', meaning: 'library (building)', includeAudio: true, deckUid: 'd-default' },
    });
    await waitFor(() => bridge.calls.filter((c) => c.name === 'analyze_current_subtitle_line').length === 2);
    await waitFor(() => container.querySelector('.line-word')?.className.includes('state-review') ?? false);
    expect(bridge.calls.filter((c) => c.name === 'analyze_current_subtitle_line')).toHaveLength(2);
  });

  it.each([
    ['CARD_INTENT_INVALID:That word or card is no longer available.', 'That word or line is no longer available. Refresh the line and try again.'],
    ['CARD_AUDIO_UNAVAILABLE:Yarno could not capture audio from the selected mpv track. Select an audio track in mpv, or uncheck audio and try again.', 'Yarno could not capture audio from the selected mpv track. Select an audio track in mpv, or uncheck audio and try again.'],
    ['CARD_INTENT_SAVE:Yarno could not save that card intention locally.', 'Yarno could not save that card. Try again.'],
  ])('answers %s with its advice and keeps the form', async (error, text) => {
    const bridge = new FakeBridge({
      get_mpv_playback: () => paused,
      analyze_current_subtitle_line: () => breakdown('unknown'),
      get_native_decks: () => DECKS,
      create_subtitle_card: () => {
        throw error;
      },
    });
    await openForm(bridge);
    await act(async () => {
      const box = container.querySelector('.card-form input[type=checkbox]') as HTMLInputElement;
      box.click();
    });
    await act(async () => button('Add card').click());
    await waitFor(() => container.querySelector('.card-form [role=alert]')?.textContent === text);
    expect(bridge.calls.find((c) => c.name === 'create_subtitle_card')?.args.input.includeAudio).toBe(false);
    expect(input('card-expression')).not.toBeNull();
  });
});
