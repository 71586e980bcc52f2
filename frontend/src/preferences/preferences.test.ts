import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { errorCode } from '../bridge/invoke';
import { effectiveTheme, loadCompanionWindowPreferences, loadMainWindowPreferences } from './apply';
import { OptimisticPreference } from './optimistic';

const root = () => document.documentElement;

beforeEach(() => {
  root().removeAttribute('data-theme');
  root().removeAttribute('data-reading-font');
});

describe('start-up preferences', () => {
  it.each([
    ['stored values', { get_appearance_preference: () => 'dark', get_reading_font: () => 'mincho' }, 'dark', 'mincho'],
    ['failed reads', {}, 'auto', 'rounded'],
    ['values outside the set', { get_appearance_preference: () => 'Dark', get_reading_font: () => 42 }, 'auto', 'rounded'],
  ])('main window applies %s', async (_, handlers, theme, font) => {
    new FakeBridge(handlers).install();
    const loaded = await loadMainWindowPreferences();
    expect(loaded).toEqual({ appearance: theme, font });
    expect(root().getAttribute('data-theme')).toBe(theme);
    expect(root().getAttribute('data-reading-font')).toBe(font);
  });

  it('companion window is dark and reads only the font', async () => {
    const bridge = new FakeBridge({ get_reading_font: () => 'gothic' }).install();
    await loadCompanionWindowPreferences();
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().getAttribute('data-reading-font')).toBe('gothic');
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_reading_font']);
  });
});

describe('effective theme', () => {
  it.each([
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['auto', 'dark', 'dark'],
    ['auto', 'light', 'light'],
  ] as const)('%s on a %s device shows %s', (value, system, shown) => {
    expect(effectiveTheme(value, system)).toBe(shown);
  });
});

describe('optimistic save', () => {
  function deferred() {
    let resolve!: () => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it('applies at once, ignores choices while saving and keeps a successful save', async () => {
    const applied: string[] = [];
    const saves: string[] = [];
    const pending = deferred();
    const pref = new OptimisticPreference('auto', (v) => applied.push(v), (v) => (saves.push(v), pending.promise), () => {});
    const save = pref.choose('dark');
    expect(applied).toEqual(['dark']);
    expect(pref.choose('light')).toBeUndefined();
    pending.resolve();
    await save;
    expect(saves).toEqual(['dark']);
    expect(pref.current).toEqual({ value: 'dark', saving: false, failed: false });
  });

  it('puts the previous value back when the save fails', async () => {
    const applied: string[] = [];
    const pref = new OptimisticPreference('rounded', (v) => applied.push(v), () => Promise.reject('X:y'), () => {});
    await pref.choose('mincho');
    expect(applied).toEqual(['mincho', 'rounded']);
    expect(pref.current).toEqual({ value: 'rounded', saving: false, failed: true });
    await pref.choose('gothic');
    expect(applied).toEqual(['mincho', 'rounded', 'gothic', 'rounded']);
  });
});

describe('error codes', () => {
  it.each([
    ['COMMAND_UNAVAILABLE:This command is unavailable from this window.', 'COMMAND_UNAVAILABLE'],
    ['Yarno could not complete that local action.', undefined],
    ['invalid args `font` for command `save_reading_font`: x', undefined],
    [42, undefined],
  ])('%s', (text, code) => {
    expect(errorCode(text)).toBe(code);
  });
});
