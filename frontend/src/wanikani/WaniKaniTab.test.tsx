import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { GENERIC_ERROR } from '../bridge/invoke';
import { Settings } from '../views/Settings';
import { tokenProblem } from './token';
import { WaniKaniTab } from './WaniKaniTab';
import { LivePreferences } from '../preferences/live';
import { freshContainer, settle } from '../testing/view';

const TOKEN = '8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
});

async function show(bridge: FakeBridge) {
  // The tab also shows the official review settings; these tests are about the connection.
  bridge.handlers.get_official_review_settings ??= () => ({
    batchSize: 20,
    ordering: 'available',
    pronunciationAudioEnabled: true,
  });
  bridge.install();
  await act(async () => render(<WaniKaniTab />, container));
  await settle();
}

// The calls of the connection commands, leaving out the official review settings form's.
const connectionCalls = (bridge: FakeBridge) => bridge.calls.filter((c) => !c.name.includes('official_review'));

const field = () => container.querySelector('#wanikani-token') as HTMLInputElement;
const connection = () => container.querySelector('[data-testid="wanikani-connection"]');
const alertText = () => container.querySelector('[role="alert"]')?.textContent;
const button = (label: string) =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement | undefined;

async function type(value: string) {
  await act(async () => {
    field().value = value;
    field().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function submit() {
  await act(async () => {
    (container.querySelector('form') as HTMLFormElement).requestSubmit();
  });
  await settle();
}

// A back end that keeps one token, as the keyring would.
function keyring(stored: string | null = null) {
  const state = { stored };
  const bridge = new FakeBridge({
    get_wanikani_connection: () => ({ connected: state.stored !== null }),
    save_wanikani_token: ({ token }: { token: string }) => {
      state.stored = token;
      return { connected: true };
    },
    disconnect_wanikani: () => {
      state.stored = null;
      return { connected: false };
    },
  });
  return { state, bridge };
}

describe('the token shape check', () => {
  it.each([
    ['', /Paste your WaniKani API token/],
    [`${TOKEN}\n`, /line break/],
    [`${TOKEN}\r\n`, /line break/],
    [`\n${TOKEN}`, /line break/],
    [` ${TOKEN}`, /space or a tab/],
    [`${TOKEN.slice(0, 10)}\t${TOKEN.slice(10)}`, /space or a tab/],
    [`${TOKEN.slice(0, 30)}é${TOKEN.slice(30)}`, /printable ASCII/],
    [`${TOKEN}\u0000`, /printable ASCII/],
    ['a'.repeat(31), /has 31 characters .* at least 32/],
    ['a'.repeat(257), /has 257 characters .* at most 256/],
  ])('refuses %j with a specific hint', (token, hint) => {
    expect(tokenProblem(token)).toMatch(hint);
  });

  it.each([['a'.repeat(32)], ['a'.repeat(256)], [TOKEN], ['!"#$%&\'()*+,-./0123456789:;<=>?@[\\]^_`{|}~']])(
    'accepts %j',
    (token) => {
      expect(tokenProblem(token)).toBeUndefined();
    },
  );
});

describe('Settings → WaniKani', () => {
  it('asks once on open and shows that no token is saved', async () => {
    const { bridge } = keyring();
    await show(bridge);
    expect(connectionCalls(bridge)).toEqual([{ name: 'get_wanikani_connection', args: {} }]);
    expect(connection()?.textContent).toContain('Not connected');
    expect(connection()?.getAttribute('data-connected')).toBe('false');
    expect(field().type).toBe('password');
    expect(button('Disconnect')).toBeUndefined();
    expect(container.textContent).toContain('does not contact WaniKani');
    expect(container.textContent).toContain('your synced WaniKani data stays');
  });

  it('saves a token as typed, clears the field and shows it connected', async () => {
    const { state, bridge } = keyring();
    await show(bridge);
    await type(TOKEN);
    await submit();
    expect(bridge.calls.at(-1)).toEqual({ name: 'save_wanikani_token', args: { token: TOKEN } });
    expect(state.stored).toBe(TOKEN);
    expect(connection()?.getAttribute('data-connected')).toBe('true');
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Saved.');
    expect(field().value).toBe('');
    expect(container.textContent).not.toContain(TOKEN);
  });

  it('checks the shape before sending and sends nothing for a pasted trailing blank', async () => {
    const { state, bridge } = keyring(TOKEN);
    await show(bridge);
    await type(`${'b'.repeat(40)} `);
    await submit();
    expect(connectionCalls(bridge).map((c) => c.name)).toEqual(['get_wanikani_connection']);
    expect(alertText()).toMatch(/space or a tab, which often comes along when pasting/);
    expect(field().getAttribute('aria-invalid')).toBe('true');
    expect(field().getAttribute('aria-describedby')).toContain('wanikani-token-error');
    expect(state.stored).toBe(TOKEN);
    // Typing again clears the hint.
    await type('b'.repeat(40));
    expect(alertText()).toBeUndefined();
  });

  it('disconnects and says so', async () => {
    const { state, bridge } = keyring(TOKEN);
    await show(bridge);
    expect(connection()?.getAttribute('data-connected')).toBe('true');
    await act(async () => button('Disconnect')?.click());
    await settle();
    expect(state.stored).toBeNull();
    expect(connection()?.getAttribute('data-connected')).toBe('false');
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Disconnected.');
    expect(button('Disconnect')).toBeUndefined();
  });

  it('shows the back end error text when saving fails and keeps the field', async () => {
    const bridge = new FakeBridge({
      get_wanikani_connection: () => ({ connected: false }),
      save_wanikani_token: () => Promise.reject(GENERIC_ERROR),
    });
    await show(bridge);
    await type(TOKEN);
    await submit();
    expect(alertText()).toBe(GENERIC_ERROR);
    expect(field().value).toBe(TOKEN);
    expect(connection()?.getAttribute('data-connected')).toBe('false');
  });

  it('shows a failed check with a way to try again', async () => {
    let fail = true;
    const bridge = new FakeBridge({
      get_wanikani_connection: () => (fail ? Promise.reject(GENERIC_ERROR) : { connected: true }),
    });
    await show(bridge);
    expect(alertText()).toBe(GENERIC_ERROR);
    expect(container.querySelector('#wanikani-token')).toBeNull();
    fail = false;
    await act(async () => button('Try again')?.click());
    await settle();
    expect(connection()?.getAttribute('data-connected')).toBe('true');
  });

  it('is a tab of the Settings page', async () => {
    keyring().bridge.install();
    await act(async () =>
      render(<Settings preferences={new LivePreferences({ appearance: 'auto', font: 'rounded' })} />, container),
    );
    const tab = container.querySelector('[data-tab="wanikani"]') as HTMLButtonElement;
    expect(tab.textContent).toBe('WaniKani');
    await act(async () => tab.click());
    await settle();
    expect(container.querySelector('#wanikani-heading')?.textContent).toBe('WaniKani');
  });
});
