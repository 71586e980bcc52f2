import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { LivePreferences } from '../preferences/live';
import type { AppearancePreference, ReadingFont } from '../preferences/values';
import { AppearanceTab } from './AppearanceTab';
import { Settings } from './Settings';
import { freshContainer } from '../testing/view';

const live = (appearance: AppearancePreference, font: ReadingFont) => new LivePreferences({ appearance, font });

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
  document.documentElement.setAttribute('data-theme', 'auto');
  document.documentElement.setAttribute('data-reading-font', 'rounded');
});

function radio(name: string, value: string): HTMLInputElement {
  return container.querySelector(`input[name="${name}"][value="${value}"]`) as HTMLInputElement;
}

async function click(input: HTMLInputElement) {
  await act(async () => {
    input.click();
    await Promise.resolve();
  });
}

describe('Settings → Appearance', () => {
  it('shows the choices in order with their texts', () => {
    new FakeBridge().install();
    render(<AppearanceTab preferences={live('auto', 'rounded')} />, container);
    const labels = [...container.querySelectorAll('.choice-label')].map((e) => e.textContent);
    expect(labels).toEqual(['Light', 'Dark', 'Auto', 'Rounded', 'Gothic', 'Mincho', 'Handwriting']);
    expect(container.textContent).toContain('Choose how Yarno looks');
    expect(container.textContent).toContain('Choose how Japanese reads');
    expect(container.querySelectorAll('.sample').length).toBe(4);
    expect(radio('appearance', 'auto').checked).toBe(true);
  });

  it('applies and saves a choice', async () => {
    const bridge = new FakeBridge({ save_appearance_preference: (a) => a.preference, save_reading_font: (a) => a.font }).install();
    render(<AppearanceTab preferences={live('auto', 'rounded')} />, container);
    await click(radio('appearance', 'dark'));
    await click(radio('reading-font', 'handwriting'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.documentElement.getAttribute('data-reading-font')).toBe('handwriting');
    expect(container.querySelector('[data-testid="effective-theme"]')?.textContent).toBe('Showing dark');
    expect(bridge.calls).toEqual([
      { name: 'save_appearance_preference', args: { preference: 'dark' } },
      { name: 'save_reading_font', args: { font: 'handwriting' } },
    ]);
  });

  it('restores the previous choice and says so when a save fails', async () => {
    new FakeBridge({}).install();
    render(<AppearanceTab preferences={live('light', 'gothic')} />, container);
    await click(radio('appearance', 'dark'));
    await click(radio('reading-font', 'mincho'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.getAttribute('data-reading-font')).toBe('gothic');
    expect(radio('appearance', 'light').checked).toBe(true);
    expect(container.textContent).toContain('Yarno couldn’t save that appearance. Your previous choice was restored.');
    expect(container.textContent).toContain('Yarno couldn’t save that Japanese font. Your previous choice was restored.');
  });
  it('shows the choices in force after another tab was open, and every choice stays available', async () => {
    const bridge = new FakeBridge({
      save_appearance_preference: (a) => a.preference,
      save_reading_font: (a) => a.font,
    }).install();
    render(<Settings preferences={live('auto', 'rounded')} />, container);
    await click(radio('appearance', 'dark'));
    await click(radio('reading-font', 'mincho'));

    const tab = (id: string) => container.querySelector(`[data-tab="${id}"]`) as HTMLButtonElement;
    await act(async () => tab('about').click());
    expect(radio('appearance', 'dark')).toBeNull();
    await act(async () => tab('appearance').click());

    expect(radio('appearance', 'dark').checked).toBe(true);
    expect(radio('appearance', 'auto').checked).toBe(false);
    expect(radio('reading-font', 'mincho').checked).toBe(true);
    expect(container.querySelector('[data-testid="effective-theme"]')?.textContent).toBe('Showing dark');

    await click(radio('appearance', 'auto'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('auto');
    expect(bridge.calls.map((c) => c.args)).toEqual([{ preference: 'dark' }, { font: 'mincho' }, { preference: 'auto' }]);
  });
});

describe('Settings tabs', () => {
  it('move with the arrow, Home and End keys, keeping only the chosen tab in the Tab order', async () => {
    new FakeBridge().install();
    render(<Settings preferences={live('auto', 'rounded')} />, container);
    const selected = () => container.querySelector('[role="tab"][aria-selected="true"]') as HTMLElement;
    const press = async (key: string) => {
      await act(async () => {
        selected().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      });
    };
    const cases: [string, string][] = [
      ['ArrowLeft', 'about'],
      ['ArrowRight', 'appearance'],
      ['ArrowRight', 'overlay'],
      ['End', 'about'],
      ['Home', 'appearance'],
    ];
    for (const [key, expected] of cases) {
      await press(key);
      expect(selected().dataset.tab, key).toBe(expected);
      expect(document.activeElement, key).toBe(selected());
    }
    const inTabOrder = [...container.querySelectorAll<HTMLElement>('[role="tab"]')].filter((t) => t.tabIndex === 0);
    expect(inTabOrder.map((t) => t.dataset.tab)).toEqual(['appearance']);
    expect(container.querySelector('[role="tabpanel"]')?.getAttribute('aria-labelledby')).toBe('settings-tab-appearance');
  });
});
