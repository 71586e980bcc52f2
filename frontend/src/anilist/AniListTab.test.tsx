import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { AniListTab } from './AniListTab';
import type { AniListConnection } from './commands';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});

const NONE: AniListConnection = { hasCredential: false, user: null, error: null };
const MIZUKI: AniListConnection = { hasCredential: true, user: { id: 5123456, name: 'Mizuki' }, error: null };

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<AniListTab />, container));
  await settle();
}

const connection = () => container.querySelector('[data-testid="anilist-connection"]');
const statusText = () => container.querySelector('[role="status"]')?.textContent;
const alertText = () => container.querySelector('[role="alert"]')?.textContent;
const button = (label: string) =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
async function press(label: string) {
  await act(async () => button(label)!.click());
  await settle(30);
}

// A back end holding one connection; connect waits until the test finishes the sign-in.
function account(start: AniListConnection = NONE) {
  const state = {
    connection: start,
    mode: 'askFirst',
    disconnecting: false,
    finish: null as null | ((c: AniListConnection | string) => void),
  };
  const bridge = new FakeBridge({
    get_anilist_connection: () => state.connection,
    get_anilist_progress_sync_mode: () => state.mode,
    save_anilist_progress_sync_mode: ({ mode }: { mode: string }) => {
      // A disconnect under way keeps the stored mode.
      if (!state.disconnecting) state.mode = mode;
      return state.mode;
    },
    connect_anilist: () =>
      new Promise((resolve, reject) => {
        state.finish = (outcome) => {
          if (typeof outcome === 'string') return reject(outcome);
          state.connection = outcome;
          resolve(outcome);
        };
      }),
    disconnect_anilist: () => {
      state.connection = NONE;
      state.mode = 'askFirst';
      return NONE;
    },
  });
  return { state, bridge };
}

describe('Settings → AniList', () => {
  it('connects through the sign-in window and shows the account, then disconnects', async () => {
    const { state, bridge } = account();
    await show(bridge);
    expect(connection()?.getAttribute('data-state')).toBe('disconnected');
    expect(connection()?.textContent).toContain('Not connected.');

    await press('Connect AniList');
    expect(statusText()).toBe('Finish signing in in the AniList window');
    expect(button('Connecting…')?.disabled).toBe(true);

    await act(async () => state.finish!(MIZUKI));
    await settle();
    expect(connection()?.getAttribute('data-state')).toBe('connected');
    expect(connection()?.textContent).toBe('Connected as Mizuki');
    // The connection is read again after the change.
    expect(bridge.calls.map((c) => c.name).filter((n) => n.endsWith('anilist_connection') || n.startsWith('connect'))).toEqual([
      'get_anilist_connection',
      'connect_anilist',
      'get_anilist_connection',
    ]);

    await press('Disconnect');
    expect(connection()?.getAttribute('data-state')).toBe('disconnected');
    expect(statusText()).toBe('Disconnected.');
  });

  it('says what went wrong with the sign-in, by code, and stays usable', async () => {
    const cases: [string, string][] = [
      ['ANILIST_CANCELLED:AniList connection was cancelled.', 'closed before it finished'],
      ['ANILIST_AUTHORIZATION:AniList did not accept that access token.', 'did not confirm the sign-in'],
      ['ANILIST_BUSY:An AniList connection is already in progress.', 'already open'],
      ['ANILIST_ALREADY_CONNECTED:Disconnect AniList before connecting another account.', 'Disconnect it before'],
      ['ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.', 'keyring'],
      ['ANILIST_UNAVAILABLE:Yarno could not reach AniList.', 'Check your connection'],
      ['ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again.', 'wait'],
      ['ANILIST_DATA:AniList returned data Yarno could not safely use.', 'could not use'],
      ['Yarno could not complete that local action.', 'Yarno could not complete that local action.'],
    ];
    for (const [error, expected] of cases) {
      container = freshContainer();
      const { state, bridge } = account();
      await show(bridge);
      await press('Connect AniList');
      await act(async () => state.finish!(error));
      await settle();
      expect(alertText(), error).toContain(expected);
      expect(button('Connect AniList')?.disabled, error).toBe(false);
    }
  });

  it('shows a saved connection AniList could not confirm, with a way out', async () => {
    const { bridge } = account({ hasCredential: true, user: null, error: 'authorization' });
    await show(bridge);
    expect(connection()?.getAttribute('data-state')).toBe('unverified');
    expect(container.querySelector('[data-testid="anilist-verification"]')?.textContent).toContain('connect again');
    expect(button('Connect AniList')).toBeUndefined();
    await press('Disconnect');
    expect(connection()?.getAttribute('data-state')).toBe('disconnected');
  });

  it('keeps the connection when a disconnect fails and offers a retry when reading fails', async () => {
    const bridge = new FakeBridge({
      get_anilist_connection: () => MIZUKI,
      disconnect_anilist: () => Promise.reject('ANILIST_LOCAL_DATA:Yarno could not finish updating local AniList state.'),
    });
    await show(bridge);
    await press('Disconnect');
    expect(alertText()).toContain('Nothing was disconnected');
    expect(connection()?.textContent).toBe('Connected as Mizuki');

    container = freshContainer();
    let fail = true;
    const flaky = new FakeBridge({
      get_anilist_connection: () =>
        fail ? Promise.reject('ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.') : NONE,
    });
    await show(flaky);
    expect(alertText()).toContain('keyring');
    fail = false;
    await press('Try again');
    expect(connection()?.getAttribute('data-state')).toBe('disconnected');
  });

  it('chooses the progress sync and shows the mode the back end answered', async () => {
    const { state, bridge } = account(MIZUKI);
    await show(bridge);
    // The checked property, not the attribute, is what the learner sees.
    const checked = () =>
      ([...container.querySelectorAll('input[name="anilist-progress-sync"]')] as HTMLInputElement[]).find((i) => i.checked)?.value;
    expect(checked()).toBe('askFirst');
    const choose = async (value: string) => {
      await act(async () => (container.querySelector(`input[name="anilist-progress-sync"][value="${value}"]`) as HTMLInputElement).click());
      await settle(30);
    };
    // The save goes through a few promise turns before the card shows its answer.
    const eventually = async (expected: string) => {
      for (let i = 0; i < 50 && checked() !== expected; i++) {
        await act(async () => {
          await new Promise((resolve) => setTimeout(resolve, 10));
        });
      }
      expect(checked()).toBe(expected);
    };
    await choose('automatic');
    await eventually('automatic');
    state.disconnecting = true;
    await choose('never');
    await eventually('automatic');
    expect(bridge.calls.filter((c) => c.name === 'save_anilist_progress_sync_mode').length).toBe(2);
    state.disconnecting = false;
    await press('Disconnect');
    await eventually('askFirst');
  });
});
