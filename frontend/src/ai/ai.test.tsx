import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { AiTab } from './AiTab';
import { ExplainWord } from './ExplainWord';
import { TranslateWithAi } from './TranslateWithAi';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});

function button(text: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

async function click(text: string) {
  await act(async () => button(text).click());
  await settle();
}

describe('Settings → AI', () => {
  it('shows each status with what to do, tests the connection and saves the language', async () => {
    let state = 'missing';
    const bridge = new FakeBridge({
      get_openai_cli_status: () => ({ state }),
      test_openai_cli_connection: () => ({ state: 'connected' }),
      get_ai_explanation_language: () => 'english',
      save_ai_explanation_language: ({ language }) => language,
    }).install();
    await act(async () => render(<AiTab />, container));
    await settle();
    expect(container.querySelector('.ai-status-title')?.textContent).toBe('Not found');
    expect(button('Sign in').disabled).toBe(true);
    state = 'notAuthenticated';
    await click('Check again');
    expect(container.querySelector('.ai-status-title')?.textContent).toBe('Not signed in');
    expect(button('Sign in').disabled).toBe(false);
    state = 'connected';
    await click('Check again');
    expect(container.querySelector('.ai-status-title')?.textContent).toBe('Connected');
    await click('Test connection');
    expect(container.textContent).toContain('The connection works.');
    const japanese = container.querySelector('input[value="japanese"]') as HTMLInputElement;
    await act(async () => japanese.click());
    await settle();
    expect(bridge.calls.at(-1)).toEqual({ name: 'save_ai_explanation_language', args: { language: 'japanese' } });
  });

  it('keeps the sign-in busy until the CLI answers and shows an error by its code', async () => {
    let finish: (v: unknown) => void = () => {};
    new FakeBridge({
      get_openai_cli_status: () => ({ state: 'notAuthenticated' }),
      get_ai_explanation_language: () => 'english',
      connect_openai_cli: () =>
        new Promise((_, reject) => {
          finish = reject;
        }),
    }).install();
    await act(async () => render(<AiTab />, container));
    await settle();
    await click('Sign in');
    expect(button('Signing in…').disabled).toBe(true);
    expect(button('Check again').disabled).toBe(true);
    await act(async () => finish('AI_LOGIN:Codex CLI sign-in did not finish. Run `codex login` in Terminal, then try again.'));
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('sign-in did not finish');
  });
});

describe('Explain on the word list', () => {
  it('shows the explanation as text and stays silent after the user cancels', async () => {
    let reject: (e: unknown) => void = () => {};
    const bridge = new FakeBridge({
      explain_episode_word: ({ normalizedWord }) =>
        normalizedWord === '猫'
          ? { word: '猫', explanation: '<b>ねこ</b>: cat' }
          : new Promise((_, r) => {
              reject = r;
            }),
      cancel_ai_explanation: () => {
        reject('AI_CANCELLED:The AI explanation was cancelled.');
        return true;
      },
    }).install();
    await act(async () => render(<ExplainWord episodeId="e1" word="猫" raw="猫" />, container));
    await click('Explain');
    const call = bridge.calls.find((c) => c.name === 'explain_episode_word')!;
    expect(call.args.requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(container.querySelector('.ai-answer')?.textContent).toBe('<b>ねこ</b>: cat');
    expect(container.querySelector('.ai-answer b')).toBeNull();

    container = freshContainer();
    await act(async () => render(<ExplainWord episodeId="e1" word="犬" raw="犬" />, container));
    await click('Explain');
    expect(container.querySelector('[aria-busy="true"]')).not.toBeNull();
    await click('Cancel');
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(button('Explain')).toBeTruthy();
  });

  it('shows the front end’s sentence for an error code', async () => {
    new FakeBridge({
      explain_episode_word: () => {
        throw 'AI_PLAYBACK_ACTIVE:AI explanations stay off while an episode is playing. Close mpv, then try again.';
      },
    }).install();
    await act(async () => render(<ExplainWord episodeId="e1" word="猫" raw="猫" />, container));
    await click('Explain');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(
      'AI help stays off while an episode is playing. Close mpv, then try again.',
    );
  });
});

describe('Translate with AI in the companion', () => {
  it('translates the paused cue and marks the answer as AI', async () => {
    const bridge = new FakeBridge({
      translate_current_line_with_ai: ({ cueToken }) => ({ line: '猫が好き', translation: `I like cats (${cueToken})`, provider: 'ai' }),
    }).install();
    await act(async () => render(<TranslateWithAi cueToken="s:1" />, container));
    await click('Translate with AI');
    expect(bridge.calls[0].args.cueToken).toBe('s:1');
    expect(container.querySelector('.ai-answer')?.textContent).toBe('I like cats (s:1)');
    expect(container.querySelector('.ai-source')?.textContent).toBe('Translated by AI');
    await act(async () => render(<TranslateWithAi cueToken="s:2" />, container));
    await settle();
    expect(container.querySelector('.ai-answer')).toBeNull();
    await act(async () => render(<TranslateWithAi cueToken={null} />, container));
    expect(button('Translate with AI').disabled).toBe(true);
  });
});
