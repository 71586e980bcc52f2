// The web view's transport: what the back end's reply text turns into for the caller.
import { afterEach, describe, expect, it } from 'vitest';
import { webViewTransport } from './invoke';

function answerWith(text: string) {
  (window as any).webkit = { messageHandlers: { yarno: { postMessage: async () => text } } };
}

afterEach(() => {
  delete (window as any).webkit;
});

describe('web view transport', () => {
  it.each([
    ['a value', '{"ok":"dark"}', { resolved: 'dark' }],
    ['no value', '{"ok":null}', { resolved: null }],
    ['a public error text', '{"err":"COMMAND_UNAVAILABLE:This command is unavailable from this window."}',
      { rejected: 'COMMAND_UNAVAILABLE:This command is unavailable from this window.' }],
    ['a rejection with null', '{"err":null}', { rejected: null }],
  ])('reads %s', async (_, text, expected) => {
    answerWith(text);
    const outcome = await webViewTransport.send('install_update', {}).then(
      (resolved) => ({ resolved }),
      (rejected) => ({ rejected }),
    );
    expect(outcome).toEqual(expected);
  });
});
