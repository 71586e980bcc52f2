import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { AccountGate } from './AccountGate';
import { AccountTab } from './AccountTab';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});
afterEach(() => {
  vi.useRealTimers();
});

const CONNECTED = { connected: true, email: 'learner@example.test' };
const SIGNED_OUT = { connected: false, email: null };

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () =>
    render(
      <AccountGate>
        <p data-testid="app">the app</p>
        <AccountTab />
      </AccountGate>,
      container,
    ),
  );
  await settle();
}

const app = () => container.querySelector('[data-testid="app"]');
const heading = () => container.querySelector('h1')?.textContent;
const alerts = () => [...container.querySelectorAll('[role="alert"]')].map((a) => a.textContent);
const button = (label: string) =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement | undefined;

async function type(selector: string, value: string) {
  await act(async () => {
    const input = container.querySelector(selector) as HTMLInputElement;
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function submit() {
  await act(async () => (container.querySelector('form') as HTMLFormElement).requestSubmit());
  await settle();
}
async function click(label: string) {
  await act(async () => button(label)!.click());
  await settle();
}
function claims(bridge: FakeBridge) {
  return bridge.calls.filter((c) => c.name === 'claim_account').length;
}

describe('the sign-in gate', () => {
  it('opens the app only on a connected answer, and shows the account in Settings', async () => {
    const bridge = new FakeBridge({
      get_account_connection: () => CONNECTED,
      disconnect_account: () => SIGNED_OUT,
    });
    await show(bridge);
    expect(app()).not.toBeNull();
    expect(container.querySelector('[data-testid="account-email"]')?.textContent).toBe('learner@example.test');

    await click('Sign out');
    expect(app()).toBeNull();
    expect(heading()).toBe('Sign in');
  });

  it('shows a failed check with its sentence and Try again', async () => {
    let failing = true;
    const bridge = new FakeBridge({
      get_account_connection: () => {
        if (failing) throw 'Yarno could not verify this account.';
        return CONNECTED;
      },
    });
    await show(bridge);
    expect(app()).toBeNull();
    expect(alerts()[0]).toContain('Yarno could not verify this account.');
    failing = false;
    await click('Try again');
    expect(app()).not.toBeNull();
  });

  it('signs in with the texts as typed and shows a refusal verbatim', async () => {
    let accepted = false;
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      connect_account: () => {
        if (!accepted) throw 'That email or password was not accepted.';
        return CONNECTED;
      },
    });
    await show(bridge);
    expect(heading()).toBe('Sign in');
    await type('#sign-in-email', ' learner@example.test');
    await type('#sign-in-password', 'wrong <b>pw</b>');
    await submit();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'connect_account',
      args: { email: ' learner@example.test', password: 'wrong <b>pw</b>' },
    });
    expect(container.querySelector('[data-testid="sign-in-error"]')?.textContent).toBe(
      'That email or password was not accepted.',
    );
    accepted = true;
    await type('#sign-in-password', 'right');
    await submit();
    expect(app()).not.toBeNull();
  });
});

describe('registration', () => {
  async function register(bridge: FakeBridge) {
    await show(bridge);
    await click('Create account');
    expect(container.textContent).toContain('3 to 160 bytes');
    expect(container.textContent).toContain('12 to 72 bytes');
    await type('#register-email', 'new@example.test');
    await type('#register-password', 'a long password');
    await submit();
  }

  it('polls the claim every 3 s and opens the app once confirmed', async () => {
    vi.useFakeTimers();
    let confirmed = false;
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      register_account: () => 'handoff-1',
      claim_account: ({ handoff }: { handoff: string }) => {
        expect(handoff).toBe('handoff-1');
        return confirmed ? { connected: true, email: 'new@example.test' } : null;
      },
    });
    await register(bridge);
    expect(container.querySelector('[data-testid="claim-waiting"]')).not.toBeNull();
    expect(claims(bridge)).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(2_999);
    });
    expect(claims(bridge)).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await settle();
    expect(claims(bridge)).toBe(2);
    confirmed = true;
    await act(async () => {
      vi.advanceTimersByTime(3_000);
    });
    await settle();
    expect(app()).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(30_000);
    });
    expect(claims(bridge)).toBe(3);
  });

  it('stops polling on an error and shows it', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      register_account: () => 'handoff-1',
      claim_account: () => {
        throw 'That confirmation could not be completed. Sign in instead.';
      },
    });
    await register(bridge);
    expect(container.querySelector('[data-testid="register-error"]')?.textContent).toBe(
      'That confirmation could not be completed. Sign in instead.',
    );
    await act(async () => {
      vi.advanceTimersByTime(30_000);
    });
    expect(claims(bridge)).toBe(1);
  });

  it('gives up after 15 minutes with a message', async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      register_account: () => 'handoff-1',
      claim_account: () => null,
    });
    await register(bridge);
    for (let i = 0; i < 310; i++) {
      await act(async () => {
      vi.advanceTimersByTime(3_000);
    });
      await settle(3);
    }
    expect(claims(bridge)).toBe(301); // at 0 s, every 3 s, and the last at 15 min
    expect(heading()).toBe('Confirmation not received');
    await click('Sign in');
    expect(heading()).toBe('Sign in');
  });

  it('asks to confirm by e-mail and sign in when there is no hand-off', async () => {
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      register_account: () => null,
    });
    await register(bridge);
    expect(container.textContent).toContain('Open it, then sign in');
    expect(claims(bridge)).toBe(0);
    await click('Sign in');
    expect(heading()).toBe('Sign in');
  });

  it('shows a refused registration verbatim', async () => {
    const bridge = new FakeBridge({
      get_account_connection: () => SIGNED_OUT,
      register_account: () => {
        throw 'Too many registration attempts. Try again later.';
      },
    });
    await register(bridge);
    expect(container.querySelector('[data-testid="register-error"]')?.textContent).toBe(
      'Too many registration attempts. Try again later.',
    );
  });
});
