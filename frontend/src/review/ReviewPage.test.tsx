import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import type { NativeReviewPrompt } from '../cards/commands';
import { ReviewPage } from './ReviewPage';
import { freshContainer, settle } from '../testing/view';

let container: HTMLElement;

afterEach(() => {
  // Unmounting removes the page's key listener from the window.
  render(null, container);
});

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<ReviewPage />, container));
  await settle();
}

async function press(key: string) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, code: key === ' ' ? 'Space' : `Digit${key}`, bubbles: true }));
  });
  await settle();
}

function prompt(over: Partial<NativeReviewPrompt> = {}): NativeReviewPrompt {
  return {
    attemptId: '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e',
    owner: 'nativeFsrs',
    sourceLabel: 'Yarno card · FSRS',
    characters: '食べる',
    contextSentence: 'ご飯を食べる。',
    contextTranslation: 'I eat rice.',
    acceptedAnswer: 'to eat',
    acceptedReading: 'たべる',
    question: 'recall',
    remaining: 3,
    audioAttachmentId: null,
    imageAttachmentId: null,
    imageAttachmentAlt: null,
    imageAttachmentSide: null,
    ...over,
  };
}

const byTestId = (id: string) => container.querySelector(`[data-testid="${id}"]`);

describe('Review', () => {
  it('shows the prompt, reveals with Space and rates with a number key, then shows the next', async () => {
    const prompts = [prompt(), prompt({ attemptId: 'second', characters: '飲む', remaining: 2 })];
    const bridge = new FakeBridge({
      start_native_review: () => prompts.shift() ?? null,
      rate_native_review: () => ({ correct: true, acceptedAnswer: 'to eat', message: 'Native FSRS schedule updated.', synced: false }),
    });
    await show(bridge);
    expect(byTestId('review-characters')?.textContent).toBe('食べる');
    expect(byTestId('review-characters')?.getAttribute('lang')).toBe('ja');
    expect(byTestId('review-remaining')?.textContent).toBe('3 due');
    expect(byTestId('review-source')?.textContent).toBe('Yarno card · FSRS');
    expect(container.textContent).toContain('I eat rice.');
    expect(byTestId('review-answer')).toBeNull();

    await press('3'); // grades wait for the answer
    expect(bridge.calls.filter((c) => c.name === 'rate_native_review')).toHaveLength(0);
    await press(' ');
    expect(byTestId('review-answer')?.textContent).toBe('to eat');
    expect(byTestId('review-reading')?.textContent).toBe('たべる');

    await press('3');
    expect(bridge.calls.find((c) => c.name === 'rate_native_review')?.args).toEqual({
      attemptId: '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e',
      rating: 'good',
    });
    expect(byTestId('review-characters')?.textContent).toBe('飲む');
    expect(byTestId('review-remaining')?.textContent).toBe('2 due');
    expect(byTestId('review-answer')).toBeNull();
  });

  it('rates with the buttons too', async () => {
    let starts = 0;
    const bridge: FakeBridge = new FakeBridge({
      start_native_review: () => (starts++ > 0 ? null : prompt()),
      rate_native_review: () => ({ correct: false, acceptedAnswer: 'to eat', message: '', synced: false }),
    });
    await show(bridge);
    await act(async () => (byTestId('show-answer') as HTMLButtonElement).click());
    await act(async () => (container.querySelector('[data-rating="again"]') as HTMLButtonElement).click());
    await settle();
    expect(bridge.calls.find((c) => c.name === 'rate_native_review')?.args.rating).toBe('again');
    expect(container.textContent).toContain('Nothing due');
  });

  it('says Nothing due when no card waits', async () => {
    await show(new FakeBridge({ start_native_review: () => null }));
    expect(container.querySelector('h2')?.textContent).toBe('Nothing due');
  });

  it('fetches a fresh prompt after a refused rating', async () => {
    let starts = 0;
    const bridge = new FakeBridge({
      start_native_review: () => {
        starts += 1;
        return prompt({ attemptId: `attempt-${starts}` });
      },
      rate_native_review: () => {
        throw 'Yarno could not complete that local action.';
      },
    });
    await show(bridge);
    await press(' ');
    await press('4');
    expect(starts).toBe(2);
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('Yarno could not complete that local action.');
    expect(container.querySelector('[data-attempt]')?.getAttribute('data-attempt')).toBe('attempt-2');
    expect(byTestId('review-answer')).toBeNull();
  });

  it('shows a failed load with a way to try again', async () => {
    let fail = true;
    const bridge = new FakeBridge({
      start_native_review: () => {
        if (fail) throw 'Yarno could not complete that local action.';
        return null;
      },
    });
    await show(bridge);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
    fail = false;
    await act(async () => (container.querySelector('button') as HTMLButtonElement).click());
    await settle();
    expect(container.textContent).toContain('Nothing due');
  });

  it('renders card texts as text, never as markup', async () => {
    await show(new FakeBridge({ start_native_review: () => prompt({ characters: '<img src=x onerror=alert(1)>猫' }) }));
    expect(container.querySelector('img')).toBeNull();
    expect(byTestId('review-characters')?.textContent).toBe('<img src=x onerror=alert(1)>猫');
  });
});
