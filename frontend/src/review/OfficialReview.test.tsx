import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import type { OfficialAnswerReceipt, OfficialReviewPrompt } from '../wanikani/commands';
import { errorCode, errorSentence } from '../wanikani/commands';
import { OfficialReview } from './OfficialReview';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});

const SETTINGS = { batchSize: 20, ordering: 'available', pronunciationAudioEnabled: true };

function prompt(attemptId: string, question: 'meaning' | 'reading'): OfficialReviewPrompt {
  return {
    attemptId,
    owner: 'wanikani',
    sourceLabel: 'WaniKani · official review',
    characters: '一',
    characterImage: null,
    subjectType: 'kanji',
    question,
    remaining: 1,
    batchPrompts: 2,
    batchPromptsComplete: 0,
    ordering: 'available',
    sessionSettings: null,
  };
}

function receipt(over: Partial<OfficialAnswerReceipt>): OfficialAnswerReceipt {
  return {
    correct: true,
    acceptedAnswer: 'One',
    message: 'Meaning accepted.',
    synced: false,
    nextPrompt: null,
    submitted: false,
    incorrectHelp: null,
    ...over,
  };
}

async function show(bridge: FakeBridge) {
  bridge.handlers.get_official_review_settings ??= () => SETTINGS;
  bridge.install();
  await act(async () => render(<OfficialReview />, container));
  await settle();
}
const button = (label: string) =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement;
async function click(label: string) {
  await act(async () => button(label).click());
  await settle();
}
async function type(text: string) {
  const input = container.querySelector('#wk-answer') as HTMLInputElement;
  await act(async () => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function answer(text: string) {
  await type(text);
  await act(async () => (container.querySelector('form') as HTMLFormElement).requestSubmit());
  await settle();
}

describe('OfficialReview', () => {
  it('runs the loop: romaji becomes kana, a miss shows help as text, undo, then the synced receipt', async () => {
    const bridge = new FakeBridge({
      start_official_review: () => prompt('a1', 'reading'),
      submit_official_answer: ({ attemptId, answer }) =>
        attemptId === 'a1'
          ? receipt({
              correct: false,
              acceptedAnswer: 'いち',
              message: 'Not quite. Try reading again.',
              nextPrompt: prompt('a2', 'reading'),
              incorrectHelp: {
                level: 1,
                subjectType: 'kanji',
                question: 'reading',
                partsOfSpeech: [],
                meanings: ['One'],
                readingGroups: [{ category: 'onyomi', label: 'On’yomi', readings: ['いち'] }],
                mnemonic: [{ kind: 'kanji', text: '<script>alert(1)</script> one' }],
                hint: [],
                characterImage: null,
              },
            })
          : receipt({ acceptedAnswer: answer, message: 'Review synced with WaniKani.', synced: true, submitted: true }),
      undo_official_answer: () => prompt('a3', 'reading'),
    });
    await show(bridge);
    await click('Start WaniKani review');
    expect(bridge.calls.find((c) => c.name === 'start_official_review')?.args).toEqual({ settings: SETTINGS });
    expect(container.querySelector('[data-testid="wk-characters"]')?.getAttribute('lang')).toBe('ja');

    await type('ni');
    expect((container.querySelector('#wk-answer') as HTMLInputElement).value).toBe('に');
    await answer('ni');
    expect(bridge.calls.find((c) => c.name === 'submit_official_answer')?.args).toEqual({ attemptId: 'a1', answer: 'に' });
    const help = container.querySelector('[data-testid="wk-help"]')!;
    expect(help.textContent).toContain('<script>alert(1)</script> one');
    expect(help.querySelector('script')).toBeNull();
    expect(help.textContent).toContain('いち');

    await click('Undo');
    expect(bridge.calls.find((c) => c.name === 'undo_official_answer')?.args).toEqual({ attemptId: 'a1' });
    expect(button('Undo')).toBeUndefined();

    await answer('ichi');
    expect(bridge.calls.filter((c) => c.name === 'submit_official_answer').at(-1)?.args).toEqual({
      attemptId: 'a3',
      answer: 'いち',
    });
    expect(container.querySelector('[data-testid="wk-receipt"]')?.textContent).toContain('Review synced with WaniKani.');
    expect(container.textContent).toContain('Nothing is due on WaniKani right now.');
  });

  it('refuses a blank answer without calling the back end', async () => {
    const bridge = new FakeBridge({ start_official_review: () => prompt('a1', 'meaning') });
    await show(bridge);
    await click('Start WaniKani review');
    await answer('   ');
    expect(bridge.calls.some((c) => c.name === 'submit_official_answer')).toBe(false);
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('256');
  });

  it('says when nothing is due and shows the sync receipt', async () => {
    const bridge = new FakeBridge({
      start_official_review: () => null,
      sync_wanikani: () => ({ imported: 3, syncedAt: '2026-03-01T10:00:00+00:00' }),
    });
    await show(bridge);
    await click('Start WaniKani review');
    expect(container.textContent).toContain('Nothing is due on WaniKani right now.');
    await click('Sync WaniKani');
    expect(container.querySelector('[data-testid="wk-sync"]')?.textContent).toContain('3');
  });

  it.each([
    ['WANIKANI_SYNC_CREDENTIAL:Yarno could not read the saved WaniKani connection.', true, false],
    ['WANIKANI_SYNC_AUTHORIZATION:WaniKani did not accept the saved connection.', true, false],
    ['WANIKANI_SYNC_REQUIRED:Sync WaniKani before starting this official review.', false, true],
    ['Yarno could not complete that local action.', false, false],
  ])('maps %s by its code', async (error, settingsLink, syncOffer) => {
    const bridge = new FakeBridge({
      start_official_review: () => {
        throw error;
      },
    });
    await show(bridge);
    await click('Start WaniKani review');
    const alert = container.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain(errorSentence(error));
    expect(alert.textContent).not.toContain(errorCode(error) || '@@');
    expect(alert.querySelector('a[href="#settings/wanikani"]') !== null).toBe(settingsLink);
    expect([...alert.querySelectorAll('button')].some((b) => b.textContent === 'Sync now')).toBe(syncOffer);
  });

  it('shows a rejected post and continues with a new start', async () => {
    let starts = 0;
    const bridge = new FakeBridge({
      start_official_review: () => prompt(`s${++starts}`, 'meaning'),
      submit_official_answer: () => {
        throw 'WANIKANI_REJECTED:WaniKani rejected this submission. The assignment remains due.';
      },
    });
    await show(bridge);
    await click('Start WaniKani review');
    await answer('one');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(
      'WaniKani rejected this submission. The assignment remains due.',
    );
    expect(starts).toBe(2);
    expect(container.querySelector('form')).not.toBeNull();
  });

  it('asks before abandoning and shows the busy sentence', async () => {
    const bridge = new FakeBridge({
      start_official_review: () => prompt('a1', 'meaning'),
      abandon_official_review: () => {
        throw 'Yarno could not complete that local action.';
      },
    });
    await show(bridge);
    await click('Start WaniKani review');
    await click('Abandon session');
    expect(bridge.calls.some((c) => c.name === 'abandon_official_review')).toBe(false);
    await click('Yes, abandon');
    expect(bridge.calls.find((c) => c.name === 'abandon_official_review')?.args).toEqual({ attemptId: 'a1' });
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('Yarno could not complete that local action.');
  });

  it('shows an image-only radical as an <img> from a Blob URL, revoked when it leaves, never its name', async () => {
    // A small SVG as WaniKani draws radicals: black strokes with inline styles.
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000"><path d="M220 170 L220 830" ' +
      'style="fill:none;stroke:#000;stroke-width:68px"/></svg>';
    const image = { contentType: 'image/svg+xml', base64: btoa(svg) };
    const radical = (attemptId: string, withImage: boolean): OfficialReviewPrompt => ({
      ...prompt(attemptId, 'meaning'),
      characters: '',
      characterImage: withImage ? image : null,
      subjectType: 'radical',
    });
    const bridge = new FakeBridge({
      start_official_review: () => radical('r1', true),
      submit_official_answer: ({ attemptId }) =>
        attemptId === 'r1'
          ? receipt({
              correct: false,
              acceptedAnswer: 'Viking',
              message: 'Not quite. Try meaning again.',
              nextPrompt: radical('r2', false),
              incorrectHelp: {
                level: 2,
                subjectType: 'radical',
                question: 'meaning',
                partsOfSpeech: [],
                meanings: ['Viking'],
                readingGroups: [],
                mnemonic: [],
                hint: [],
                characterImage: image,
              },
            })
          : receipt({
              acceptedAnswer: 'Viking',
              message: 'Review synced with WaniKani.',
              synced: true,
              submitted: true,
            }),
    });
    const made: Blob[] = [];
    const revoked: string[] = [];
    const saved = [URL.createObjectURL, URL.revokeObjectURL] as const;
    URL.createObjectURL = (blob: Blob) => {
      made.push(blob);
      return `blob:image/${made.length}`;
    };
    URL.revokeObjectURL = (url: string) => void revoked.push(url);
    try {
      await show(bridge);
      await click('Start WaniKani review');
      const shown = container.querySelector('[data-testid="wk-characters"] img') as HTMLImageElement;
      expect(shown.getAttribute('src')).toBe('blob:image/1');
      expect(shown.getAttribute('alt')).toBe('Radical image');
      expect(made[0].type).toBe('image/svg+xml');
      expect(await made[0].text()).toBe(svg);
      expect(container.querySelector('[data-testid="wk-characters"]')?.textContent).toBe('');

      // The miss: the help carries the image; the next prompt has none yet and shows the
      // placeholder; the prompt's URL is revoked.
      await answer('helmet');
      expect(container.querySelector('[data-testid="wk-help"] img')?.getAttribute('alt')).toBe('Radical image');
      expect(container.querySelector('[data-testid="wk-characters"] img')).toBeNull();
      expect(container.querySelector('[data-testid="wk-character-placeholder"]')).not.toBeNull();
      expect(revoked).toContain('blob:image/1');
      expect(container.querySelector('form')?.textContent?.toLowerCase()).not.toContain('viking');

      await answer('viking');
      expect(container.querySelector('[data-testid="wk-help"]')).toBeNull();
      expect(revoked.length).toBe(made.length);
    } finally {
      [URL.createObjectURL, URL.revokeObjectURL] = saved;
    }
  });

  it('shows the placeholder for an image that is not an SVG or does not decode', async () => {
    for (const characterImage of [
      { contentType: 'image/png', base64: 'iVBORw0KGgo=' },
      { contentType: 'image/svg+xml', base64: '%%% not base64 %%%' },
    ]) {
      const bridge = new FakeBridge({
        start_official_review: () => ({ ...prompt('r1', 'meaning'), characters: '', characterImage, subjectType: 'radical' }),
      });
      container = freshContainer();
      await show(bridge);
      await click('Start WaniKani review');
      expect(container.querySelector('[data-testid="wk-characters"] img')).toBeNull();
      expect(container.querySelector('[data-testid="wk-character-placeholder"]')?.textContent).toContain('Sync WaniKani');
    }
  });

  it('plays the word after a correct reading when the session has audio on, and switches it', async () => {
    const word: OfficialReviewPrompt = {
      ...prompt('v1', 'reading'),
      characters: '一つ',
      subjectType: 'vocabulary',
      sessionSettings: { batchSize: 20, ordering: 'available', pronunciationAudioEnabled: true },
    };
    let audio: unknown = { contentType: 'audio/mpeg', base64: 'SUQz/wA=' };
    const bridge = new FakeBridge({
      start_official_review: () => word,
      submit_official_answer: () => receipt({ acceptedAnswer: 'ひとつ', message: 'Reading accepted.', nextPrompt: word }),
      official_pronunciation_audio: () => audio,
      set_official_session_pronunciation_audio: () => null,
    });
    const made: Blob[] = [];
    const saved = [URL.createObjectURL, URL.revokeObjectURL] as const;
    URL.createObjectURL = (blob: Blob) => {
      made.push(blob);
      return `blob:${made.length}`;
    };
    URL.revokeObjectURL = () => {};
    await show(bridge);
    await click('Start WaniKani review');
    await answer('hitotsu');
    await settle();
    expect(bridge.calls.find((c) => c.name === 'official_pronunciation_audio')?.args).toEqual({ attemptId: 'v1' });
    expect(made[0].type).toBe('audio/mpeg');
    expect(new Uint8Array(await made[0].arrayBuffer())).toEqual(new Uint8Array([73, 68, 51, 255, 0]));
    expect(container.querySelector('[data-testid="wk-audio"]')?.getAttribute('src')).toBe('blob:1');

    // No recording: nothing plays and nothing is shown.
    audio = null;
    await answer('hitotsu');
    await settle();
    expect(container.querySelector('[data-testid="wk-audio"]')).toBeNull();

    const box = container.querySelector('input[type="checkbox"]') as HTMLInputElement;
    await act(async () => box.click());
    await settle();
    expect(bridge.calls.find((c) => c.name === 'set_official_session_pronunciation_audio')?.args).toEqual({
      attemptId: 'v1',
      enabled: false,
    });
    const before = bridge.calls.filter((c) => c.name === 'official_pronunciation_audio').length;
    await answer('hitotsu');
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'official_pronunciation_audio').length).toBe(before);
    [URL.createObjectURL, URL.revokeObjectURL] = saved;
  });
});
