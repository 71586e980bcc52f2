import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BRIDGE_EVENT } from '../bridge/events';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import { LineTranslation } from './LineTranslation';
import { TranslationTab } from './TranslationTab';

const TOKEN = '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e:3';
const BUSY = 'LOCAL_TRANSLATION_BUSY:Another local translation is already in progress.';
const DOWNLOAD = 'LOCAL_TRANSLATION_DOWNLOAD_FAILED:Yarno couldn’t download the local translation model. Check your connection and try again.';

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
afterEach(async () => {
  await act(async () => render(null, container));
});

const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent?.includes(text));

async function click(text: string) {
  await act(async () => button(text)!.click());
  await settle();
}

describe('Translate locally', () => {
  it('translates the paused line and shows the translation under it, errors as text', async () => {
    let answer: () => unknown = () => ({ line: '猫が好き', translation: 'I like <b>cats</b>.', provider: 'local' });
    const bridge = new FakeBridge({
      get_local_translation_status: () => ({ engineAvailable: true, modelAvailable: true }),
      translate_current_line_locally: () => answer(),
    }).install();
    await act(async () => render(<LineTranslation cueToken={TOKEN} />, container));
    await settle();
    await click('Translate locally');
    expect(bridge.calls.find((c) => c.name === 'translate_current_line_locally')?.args).toEqual({ cueToken: TOKEN });
    const shown = container.querySelector('.line-translation')!;
    expect(shown.textContent).toBe('I like <b>cats</b>.');
    expect(shown.getAttribute('lang')).toBe('en');

    answer = () => Promise.reject(BUSY);
    await click('Translate locally');
    expect(container.querySelector('[role=alert]')?.textContent).toBe('Another local translation is already in progress.');
  });

  it('without a model points to Settings, and offers the button once a window installs one', async () => {
    let installed = false;
    new FakeBridge({ get_local_translation_status: () => ({ engineAvailable: true, modelAvailable: installed }) }).install();
    await act(async () => render(<LineTranslation cueToken={TOKEN} />, container));
    await settle();
    expect(container.textContent).toContain('Settings → Translation');
    expect(button('Translate locally')).toBeUndefined();

    installed = true;
    await act(async () => {
      window.dispatchEvent(new CustomEvent(BRIDGE_EVENT, { detail: { event: 'local-translation-model-installed', payload: null } }));
    });
    await settle();
    expect(button('Translate locally')).toBeDefined();
  });
});

describe('Settings → Translation', () => {
  it('installs the model with a busy state, and shows a failed install by its sentence', async () => {
    let finish: (value: unknown) => void = () => {};
    let fail = true;
    const bridge = new FakeBridge({
      get_local_translation_status: () => ({ engineAvailable: true, modelAvailable: false }),
      install_local_translation_model: () => (fail ? Promise.reject(DOWNLOAD) : new Promise((resolve) => (finish = resolve))),
    }).install();
    await act(async () => render(<TranslationTab />, container));
    await settle();
    expect(container.textContent).toContain('No translation model is installed.');

    await click('Install model');
    expect(container.querySelector('[role=alert]')?.textContent).toBe(
      'Yarno couldn’t download the local translation model. Check your connection and try again.',
    );

    fail = false;
    await click('Install model');
    const busy = button('Installing…')!;
    expect(busy.disabled).toBe(true);
    expect(busy.querySelector('.spinner')).not.toBeNull();
    await act(async () => finish({ engineAvailable: true, modelAvailable: true }));
    await settle();
    expect(container.textContent).toContain('The Japanese-English model is installed.');
    expect(button('Install model')).toBeUndefined();
    expect(bridge.calls.filter((c) => c.name === 'install_local_translation_model')).toHaveLength(2);
  });
});
