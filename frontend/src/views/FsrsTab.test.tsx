import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import type { FsrsSettings } from '../fsrs/form';
import { JMDICT_ATTRIBUTION, JMDICT_LICENCE } from './CreditsTab';
import { DEFAULT_PARAMETERS } from '../fsrs/testing';
import { FsrsTab } from './FsrsTab';
import { LivePreferences } from '../preferences/live';
import { Settings } from './Settings';
import { freshContainer, settle } from '../testing/view';

const PARAMETERS = DEFAULT_PARAMETERS;
const ALGORITHM = 'fsrs-6/yarno-fsrs-v1+yarno-steps-v1';
const version = (digit: string) => `yarno-fsrs-v1-${digit.repeat(64)}`;
const SETTINGS: FsrsSettings = { algorithmVersion: ALGORITHM, parameterVersion: version('a'), parameters: PARAMETERS };

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<FsrsTab />, container));
  await settle();
}

function field(name: string): HTMLInputElement {
  return container.querySelector(`[name="${name}"]`) as HTMLInputElement;
}

async function type(name: string, value: string) {
  await act(async () => {
    const input = field(name);
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function save() {
  await act(async () => {
    (container.querySelector('form') as HTMLFormElement).requestSubmit();
  });
  await settle();
}

const text = (testId: string) => container.querySelector(`[data-testid="${testId}"]`)?.textContent;

describe('Settings → Review scheduling', () => {
  it('loads the stored settings into the fields with their version tags', async () => {
    const bridge = new FakeBridge({ get_fsrs_settings: () => SETTINGS });
    await show(bridge);
    expect(bridge.calls).toEqual([{ name: 'get_fsrs_settings', args: {} }]);
    expect(field('requestRetention').value).toBe('0.9');
    expect(field('maximumInterval').value).toBe('36500');
    expect(field('learningStepsMinutes').value).toBe('1, 10');
    expect(field('relearningStepsMinutes').value).toBe('10');
    expect(field('weights').value.split(', ')).toHaveLength(21);
    expect(field('enableFuzz').checked).toBe(false);
    expect(field('enableShortTerm').checked).toBe(true);
    expect(text('fsrs-algorithm-version')).toBe(ALGORITHM);
    expect(text('fsrs-parameter-version')).toBe(version('a'));
  });

  it('shows the error text when loading fails', async () => {
    await show(new FakeBridge({}));
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(GENERIC_ERROR);
    expect(container.querySelector('form')).toBeNull();
  });

  it('saves the edited record and shows what was stored', async () => {
    const bridge = new FakeBridge({
      get_fsrs_settings: () => SETTINGS,
      save_fsrs_settings: (args) => ({ ...SETTINGS, parameterVersion: version('b'), parameters: args.parameters }),
    });
    await show(bridge);
    await type('requestRetention', '0.85');
    await type('learningStepsMinutes', '1, 10, 60');
    await type('relearningStepsMinutes', '');
    await act(async () => field('enableFuzz').click());
    await save();
    expect(bridge.calls[1]).toEqual({
      name: 'save_fsrs_settings',
      args: {
        parameters: {
          ...PARAMETERS,
          requestRetention: 0.85,
          enableFuzz: true,
          learningStepsMinutes: [1, 10, 60],
          relearningStepsMinutes: [],
        },
      },
    });
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Saved.');
    expect(text('fsrs-parameter-version')).toBe(version('b'));
    expect(field('learningStepsMinutes').value).toBe('1, 10, 60');
  });

  it('keeps a set outside the limits on the page with a message and sends nothing', async () => {
    const bridge = new FakeBridge({ get_fsrs_settings: () => SETTINGS });
    await show(bridge);
    await type('maximumInterval', '36501');
    await type('learningStepsMinutes', '10, 5');
    await save();
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_fsrs_settings']);
    expect(field('maximumInterval').getAttribute('aria-invalid')).toBe('true');
    expect(field('learningStepsMinutes').getAttribute('aria-invalid')).toBe('true');
    expect(field('requestRetention').getAttribute('aria-invalid')).toBeNull();
    expect(field('maximumInterval').value).toBe('36501');
  });

  it('shows a refused save and keeps the edits and the old version', async () => {
    const bridge = new FakeBridge({ get_fsrs_settings: () => SETTINGS });
    await show(bridge);
    await type('maximumInterval', '365');
    await save();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(GENERIC_ERROR);
    expect(field('maximumInterval').value).toBe('365');
    expect(text('fsrs-parameter-version')).toBe(version('a'));
  });
});

describe('Settings tabs', () => {
  it('switches between appearance, review scheduling and the credits', async () => {
    new FakeBridge({ get_fsrs_settings: () => SETTINGS }).install();
    await act(async () => render(<Settings preferences={new LivePreferences({ appearance: 'auto', font: 'rounded' })} />, container));
    const tabs = [...container.querySelectorAll('[role="tab"]')] as HTMLButtonElement[];
    expect(tabs.map((t) => t.textContent)).toEqual(['Appearance', 'Subtitle overlay', 'Review scheduling', 'WaniKani', 'Account', 'AniList', 'AI', 'About']);
    expect(container.textContent).toContain('Choose how Yarno looks');

    await act(async () => tabs[2].click());
    await settle();
    expect(tabs[2].getAttribute('aria-selected')).toBe('true');
    expect(field('maximumInterval').value).toBe('36500');

    await act(async () => tabs.find((t) => t.textContent === 'About')!.click());
    expect(text('jmdict-attribution')).toBe(JMDICT_ATTRIBUTION);
    expect(text('jmdict-licence')).toBe(JMDICT_LICENCE);
    const link = container.querySelector('[data-testid="jmdict-licence"] a') as HTMLAnchorElement;
    expect(link.getAttribute('href')).toBe('https://www.edrdg.org/edrdg/licence.html');
    expect(JMDICT_ATTRIBUTION).toContain('Electronic Dictionary Research and Development Group');
  });
});
