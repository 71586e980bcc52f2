import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import type { Dashboard } from './commands';
import { HomePage } from './HomePage';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(() => render(null, container));

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<HomePage />, container));
  await settle();
}

const counter = (id: string) => container.querySelector(`[data-testid="${id}"]`)?.textContent;

describe('Home', () => {
  it('shows the three counters, links both review counters to the Review page and says when days start', async () => {
    await show(new FakeBridge({ get_dashboard: (): Dashboard => ({ nativeDue: 12, officialDue: 1, reviewedToday: 1_204 }) }));
    expect([counter('home-native-due'), counter('home-official-due'), counter('home-reviewed-today')]).toEqual([
      '12',
      '1',
      '1,204',
    ]);
    expect(container.textContent).toContain('own cards due');
    expect(container.textContent).toContain('WaniKani review waiting');
    expect([...container.querySelectorAll('a.counter-link')].map((a) => a.getAttribute('href'))).toEqual(['#review', '#review']);
    expect(container.textContent).toContain('Days start at 00:00 UTC.');
    expect(container.querySelector('.home-empty')).toBeNull();
  });

  it('asks again whenever the window gets the focus back', async () => {
    let due = 3;
    const bridge = new FakeBridge({ get_dashboard: () => ({ nativeDue: due, officialDue: 0, reviewedToday: 0 }) });
    await show(bridge);
    expect(counter('home-native-due')).toBe('3');
    due = 0;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'get_dashboard')).toHaveLength(2);
    expect(counter('home-native-due')).toBe('0');
    expect(container.querySelector('.home-empty h2')?.textContent).toBe('Nothing due right now');
  });

  it('shows a failed load with a way to try again, and keeps shown figures when a refresh fails', async () => {
    let fail = true;
    const bridge = new FakeBridge({
      get_dashboard: () => {
        if (fail) throw 'Yarno could not complete that local action.';
        return { nativeDue: 5, officialDue: 2, reviewedToday: 9 };
      },
    });
    await show(bridge);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Yarno could not complete that local action.');
    fail = false;
    await act(async () => (container.querySelector('.card .primary') as HTMLButtonElement).click());
    await settle();
    expect(counter('home-native-due')).toBe('5');
    fail = true;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(counter('home-native-due')).toBe('5');
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });
});
