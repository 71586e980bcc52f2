import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import { freshContainer, settle } from '../testing/view';
import type { OfficialReviewSettings } from './commands';
import { OfficialReviewSettingsForm, readBatchSize } from './OfficialReviewSettingsForm';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});

const DEFAULTS: OfficialReviewSettings = { batchSize: 20, ordering: 'available', pronunciationAudioEnabled: true };

// A back end that keeps the settings row and refuses batch sizes outside 1..100, as the store does.
function store(initial: OfficialReviewSettings = DEFAULTS) {
  const state = { row: { ...initial }, saves: 0 };
  const bridge = new FakeBridge({
    get_official_review_settings: () => ({ ...state.row }),
    save_official_review_settings: ({ settings }: { settings: OfficialReviewSettings }) => {
      state.saves += 1;
      if (settings.batchSize < 1 || settings.batchSize > 100) return Promise.reject(GENERIC_ERROR);
      state.row = { ...settings };
      return { ...state.row };
    },
  });
  return { state, bridge };
}

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<OfficialReviewSettingsForm />, container));
  await settle();
}

const batch = () => container.querySelector('#official-batch-size') as HTMLInputElement;
const radio = (value: string) => container.querySelector(`input[name="ordering"][value="${value}"]`) as HTMLInputElement;
const audio = () => container.querySelector('input[name="pronunciationAudioEnabled"]') as HTMLInputElement;
const alertText = () => container.querySelector('[role="alert"]')?.textContent;
const statusText = () => container.querySelector('[role="status"]')?.textContent;

async function typeBatch(value: string) {
  await act(async () => {
    batch().value = value;
    batch().dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function click(input: HTMLInputElement) {
  await act(async () => input.click());
}
async function save() {
  await act(async () => (container.querySelector('form') as HTMLFormElement).requestSubmit());
  await settle();
}

describe('the batch size as typed', () => {
  it.each([
    ['1', 1],
    ['100', 100],
    [' 5 ', 5],
  ])('accepts %j', (text, value) => expect(readBatchSize(text)).toBe(value));
  it.each([['0'], ['101'], ['20.5'], ['-1'], [''], ['twenty'], ['1e2']])('refuses %j', (text) =>
    expect(readBatchSize(text)).toMatch(/whole number from 1 to 100/),
  );
});

describe('Settings → WaniKani → Official reviews', () => {
  it('shows the saved settings with the three orderings', async () => {
    await show(store({ batchSize: 7, ordering: 'subjectType', pronunciationAudioEnabled: false }).bridge);
    expect(batch().value).toBe('7');
    expect(radio('subjectType').checked).toBe(true);
    expect(audio().checked).toBe(false);
    const labels = [...container.querySelectorAll('.choice-label')].map((l) => l.textContent);
    expect(labels).toEqual(
      expect.arrayContaining(['In order of availability', 'Shuffled', 'By subject type', 'Pronunciation audio']),
    );
  });

  it('saves and then shows the record the save answered', async () => {
    const { state, bridge } = store();
    await show(bridge);
    await typeBatch('5');
    await click(radio('shuffled'));
    await click(audio());
    await save();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'save_official_review_settings',
      args: { settings: { batchSize: 5, ordering: 'shuffled', pronunciationAudioEnabled: false } },
    });
    expect(state.row).toEqual({ batchSize: 5, ordering: 'shuffled', pronunciationAudioEnabled: false });
    expect(statusText()).toBe('Saved.');
    expect(batch().value).toBe('5');
  });

  it('checks the batch size before sending anything', async () => {
    const { state, bridge } = store();
    await show(bridge);
    for (const text of ['0', '101', '2.5']) {
      await typeBatch(text);
      await save();
      expect(alertText()).toMatch(/whole number from 1 to 100/);
      expect(batch().getAttribute('aria-invalid')).toBe('true');
    }
    expect(state.saves).toBe(0);
  });

  it('shows the generic sentence when a save fails and keeps the choices', async () => {
    const bridge = new FakeBridge({
      get_official_review_settings: () => DEFAULTS,
      save_official_review_settings: () => Promise.reject('DATABASE:something else'),
    });
    await show(bridge);
    await click(radio('shuffled'));
    await save();
    expect(alertText()).toBe(GENERIC_ERROR);
    expect(radio('shuffled').checked).toBe(true);
  });

  it('offers to try again when the settings cannot be read', async () => {
    let fail = true;
    await show(
      new FakeBridge({
        get_official_review_settings: () => (fail ? Promise.reject(GENERIC_ERROR) : DEFAULTS),
      }),
    );
    expect(alertText()).toBe(GENERIC_ERROR);
    fail = false;
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again');
    await act(async () => retry?.click());
    await settle();
    expect(batch().value).toBe('20');
  });
});
