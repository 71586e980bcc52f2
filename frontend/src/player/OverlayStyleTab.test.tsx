import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { DEFAULT_OVERLAY_STYLE } from './commands';
import { OverlayStyleTab } from './OverlayStyleTab';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<OverlayStyleTab />, container));
  await settle();
}

function text(id: string): HTMLInputElement {
  return container.querySelector(`#overlay-${id}`) as HTMLInputElement;
}

async function type(id: string, value: string) {
  await act(async () => {
    const input = text(id);
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const save = () => [...container.querySelectorAll('button')].find((b) => b.textContent === 'Save colours') as HTMLButtonElement;

describe('Settings → Subtitle overlay', () => {
  it('shows the stored colours in the preview and saves a change', async () => {
    const bridge = new FakeBridge({
      get_subtitle_overlay_style: () => ({ ...DEFAULT_OVERLAY_STYLE, unknownColor: '#FF00FF' }),
      save_subtitle_overlay_style: (a) => a.style,
    }).install();
    await show(bridge);
    expect(text('unknownColor').value).toBe('#FF00FF');
    const unknown = container.querySelector('.overlay-word.unknown') as HTMLElement;
    expect(unknown.getAttribute('lang') ?? unknown.closest('[lang]')?.getAttribute('lang')).toBe('ja');
    expect(save().disabled).toBe(true);
    await type('knownColor', '#00aa00');
    expect((container.querySelector('.overlay-word.known') as HTMLElement).style.color).toMatch(/^(#00aa00|rgb\(0, 170, 0\))$/);
    await act(async () => save().click());
    await settle();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'save_subtitle_overlay_style',
      args: { style: { ...DEFAULT_OVERLAY_STYLE, unknownColor: '#FF00FF', knownColor: '#00aa00' } },
    });
    expect(container.querySelector('[role="status"]')?.textContent).toContain('new colours');
  });

  it('refuses a malformed colour before saving and reports a failed save', async () => {
    const bridge = new FakeBridge({
      get_subtitle_overlay_style: () => DEFAULT_OVERLAY_STYLE,
      save_subtitle_overlay_style: () => {
        throw 'MPV_FAILED:mpv could not play that local episode.';
      },
    });
    await show(bridge);
    await type('reviewColor', '#00f');
    expect(text('reviewColor').getAttribute('aria-invalid')).toBe('true');
    expect(save().disabled).toBe(true);
    await type('reviewColor', '#0000ff');
    await act(async () => save().click());
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('mpv could not play');
  });

  it('offers to try again when the colours cannot be read', async () => {
    let fail = true;
    const bridge = new FakeBridge({
      get_subtitle_overlay_style: () => {
        if (fail) throw 'Yarno could not complete that local action.';
        return DEFAULT_OVERLAY_STYLE;
      },
    });
    await show(bridge);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
    fail = false;
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again')!;
    await act(async () => retry.click());
    await settle();
    expect(text('furiganaColor').value).toBe('#ffffff');
  });
});
