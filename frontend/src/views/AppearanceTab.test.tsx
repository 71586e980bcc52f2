import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { AppearanceTab } from './AppearanceTab';

let container: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '';
  container = document.createElement('div');
  document.body.appendChild(container);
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
    render(<AppearanceTab appearance="auto" font="rounded" />, container);
    const labels = [...container.querySelectorAll('.choice-label')].map((e) => e.textContent);
    expect(labels).toEqual(['Light', 'Dark', 'Auto', 'Rounded', 'Gothic', 'Mincho', 'Handwriting']);
    expect(container.textContent).toContain('Choose how Yarno looks');
    expect(container.textContent).toContain('Choose how Japanese reads');
    expect(container.querySelectorAll('.sample').length).toBe(4);
    expect(radio('appearance', 'auto').checked).toBe(true);
  });

  it('applies and saves a choice', async () => {
    const bridge = new FakeBridge({ save_appearance_preference: (a) => a.preference, save_reading_font: (a) => a.font }).install();
    render(<AppearanceTab appearance="auto" font="rounded" />, container);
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
    render(<AppearanceTab appearance="light" font="gothic" />, container);
    await click(radio('appearance', 'dark'));
    await click(radio('reading-font', 'mincho'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.getAttribute('data-reading-font')).toBe('gothic');
    expect(radio('appearance', 'light').checked).toBe(true);
    expect(container.textContent).toContain('Yarno couldn’t save that appearance. Your previous choice was restored.');
    expect(container.textContent).toContain('Yarno couldn’t save that Japanese font. Your previous choice was restored.');
  });
});
