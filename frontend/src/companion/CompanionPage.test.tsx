import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_EVENT } from '../bridge/events';
import { FakeBridge } from '../bridge/fake';
import type { SubtitleLineBreakdown } from '../line_analysis/commands';
import type { PlaybackPresentation } from '../player/commands';
import { freshContainer, settle } from '../testing/view';
import { CompanionPage } from './CompanionPage';

const TOKEN = '0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e:3';
const LINE = '俺はもう帰りたくない';

const BREAKDOWN: SubtitleLineBreakdown = {
  line: LINE,
  cueToken: TOKEN,
  tokens: [
    { id: 't0', surface: '俺', spanStart: 0, spanEnd: 1, lemma: '俺', reading: 'おれ', partOfSpeech: ['pronoun'], conjugation: null, meaningHints: ['I', 'me'], role: 'lexical', studyState: 'known', source: 'wanikani', confidence: 'high', cardable: false },
    { id: 't1', surface: 'は', spanStart: 1, spanEnd: 2, lemma: 'は', reading: 'は', partOfSpeech: ['particle'], conjugation: null, meaningHints: [], role: 'particle', studyState: 'unknown', source: null, confidence: 'high', cardable: false },
    { id: 't2', surface: 'もう', spanStart: 2, spanEnd: 4, lemma: 'もう', reading: 'もう', partOfSpeech: ['adverb'], conjugation: null, meaningHints: ['already', 'anymore', 'soon', 'again'], role: 'lexical', studyState: 'review', source: 'nativeFsrs', confidence: 'high', cardable: false },
    { id: 't3', surface: '帰りたくない', spanStart: 4, spanEnd: 10, lemma: '帰る', reading: 'かえりたくない', partOfSpeech: ['verb'], conjugation: 'want to … (negative)', meaningHints: ['to go home'], role: 'lexical', studyState: 'unknown', source: null, confidence: 'high', cardable: true },
  ],
  grammarNotes: [{ tokenId: 't3', title: '〜たくない', note: 'Does not want to do.' }],
};

const playing = (cue: string | null = LINE): PlaybackPresentation => ({ active: true, paused: false, currentCue: cue, cueToken: cue ? TOKEN : null, cueAnalyzable: cue != null });
const paused: PlaybackPresentation = { active: true, paused: true, currentCue: LINE, cueToken: TOKEN, cueAnalyzable: true };
const inactive: PlaybackPresentation = { active: false, paused: false, currentCue: null, cueToken: null, cueAnalyzable: false };

let container: HTMLElement;
beforeEach(() => {
  container = freshContainer();
});
// Unmounted, so its poll and key handler end with the test.
afterEach(async () => {
  await act(async () => render(null, container));
});

async function show(bridge: FakeBridge, props: Parameters<typeof CompanionPage>[0] = {}) {
  bridge.install();
  await act(async () => render(<CompanionPage pollMs={5} initialAutoPause={true} {...props} />, container));
  await settle();
}

async function waitFor(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 5));
    });
  }
  expect(check()).toBe(true);
}

const phase = () => container.querySelector('[data-testid="companion-phase"]')?.textContent;
const byLabel = (label: string) => container.querySelector(`[aria-label="${label}"]`) as HTMLButtonElement;
const buttonText = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;

describe('Study companion', () => {
  it('breaks the paused line into words and shows the chosen word', async () => {
    let state = playing();
    const bridge = new FakeBridge({ get_mpv_playback: () => state, analyze_current_subtitle_line: () => BREAKDOWN });
    const makeCard = vi.fn();
    await show(bridge, { actions: { makeCard } });
    await waitFor(() => phase() === 'Playing');
    expect(container.querySelector('.line-text')?.textContent).toBe(LINE);
    expect(container.querySelector('.line-text')?.getAttribute('lang')).toBe('ja');

    state = paused;
    await waitFor(() => container.querySelectorAll('.line-word').length === 4);
    expect(phase()).toBe('Paused on a line');
    expect(bridge.calls.filter((c) => c.name === 'analyze_current_subtitle_line')).toEqual([
      { name: 'analyze_current_subtitle_line', args: { cueToken: TOKEN } },
    ]);
    const words = [...container.querySelectorAll('.line-word')];
    expect(words.map((w) => w.className)).toEqual([
      'line-word state-known role-lexical',
      'line-word state-unknown role-particle',
      'line-word state-review role-lexical',
      'line-word state-unknown role-lexical',
    ]);
    expect(container.querySelector('.line-words')?.getAttribute('lang')).toBe('ja');
    // The first word is chosen; a word's source and meanings show, three at most.
    expect(container.querySelector('.word-lemma')?.textContent).toBe('俺');
    expect(container.querySelector('.word-source')?.textContent).toBe('Study state from WaniKani.');
    await act(async () => (words[2] as HTMLButtonElement).click());
    expect([...container.querySelectorAll('.word-meanings li')].map((l) => l.textContent)).toEqual(['already', 'anymore', 'soon']);
    expect(buttonText('Make a card').disabled).toBe(true);
    await act(async () => (words[3] as HTMLButtonElement).click());
    expect(container.querySelector('.word-conjugation')?.textContent).toBe('Form: want to … (negative)');
    expect(container.querySelector('.grammar-title')?.textContent).toBe('〜たくない');
    expect(container.querySelector('.word-source')?.textContent).toBe('Not studied yet.');
    expect(buttonText('Explain').disabled).toBe(true);
    expect(buttonText('Translate with AI').disabled).toBe(false);
    await act(async () => buttonText('Make a card').click());
    expect(makeCard).toHaveBeenCalledWith(BREAKDOWN.tokens[3], BREAKDOWN);
    // Still paused on the same line: asked once only.
    await waitFor(() => bridge.calls.filter((c) => c.name === 'get_mpv_playback').length > 8);
    expect(bridge.calls.filter((c) => c.name === 'analyze_current_subtitle_line')).toHaveLength(1);
  });

  it('steers the player and follows auto-pause changed elsewhere', async () => {
    const bridge = new FakeBridge({
      get_mpv_playback: () => paused,
      analyze_current_subtitle_line: () => BREAKDOWN,
      set_mpv_paused: () => null,
      seek_current_subtitle: () => null,
      set_mpv_speed: () => null,
      set_auto_pause: () => null,
      exit_study_layout: () => true,
    });
    await show(bridge);
    await waitFor(() => phase() === 'Paused on a line');
    await act(async () => byLabel('Play').click());
    await act(async () => byLabel('Previous line').click());
    await act(async () => byLabel('Next line').click());
    await act(async () => byLabel('Replay line').click());
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    });
    const select = container.querySelector('select') as HTMLSelectElement;
    await act(async () => {
      select.value = '0.75';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const autoPause = container.querySelector('.auto-pause input') as HTMLInputElement;
    expect(autoPause.checked).toBe(true);
    await act(async () => autoPause.click());
    await act(async () => buttonText('End study').click());
    await settle();
    const steering = bridge.calls.filter((c) => !['get_mpv_playback', 'analyze_current_subtitle_line'].includes(c.name));
    expect(steering).toEqual([
      { name: 'set_mpv_paused', args: { paused: false } },
      { name: 'seek_current_subtitle', args: { cueToken: TOKEN, offset: -1 } },
      { name: 'seek_current_subtitle', args: { cueToken: TOKEN, offset: 1 } },
      { name: 'seek_current_subtitle', args: { cueToken: TOKEN, offset: 0 } },
      { name: 'seek_current_subtitle', args: { cueToken: TOKEN, offset: 1 } },
      { name: 'set_mpv_speed', args: { speed: 0.75 } },
      { name: 'set_auto_pause', args: { enabled: false } },
      { name: 'exit_study_layout', args: {} },
    ]);
    await act(async () => {
      window.dispatchEvent(new CustomEvent(BRIDGE_EVENT, { detail: { event: 'auto-pause-changed', payload: true } }));
    });
    expect((container.querySelector('.auto-pause input') as HTMLInputElement).checked).toBe(true);
  });

  it('says when no line is on screen, when a command fails and when the session ends', async () => {
    let state: PlaybackPresentation = { ...paused, currentCue: null, cueToken: null, cueAnalyzable: false };
    const bridge = new FakeBridge({
      get_mpv_playback: () => state,
      set_mpv_paused: () => {
        throw 'MPV_FAILED:mpv could not play that local episode.';
      },
    });
    await show(bridge);
    await waitFor(() => phase() === 'Paused between lines');
    expect(byLabel('Next line').disabled).toBe(true);
    await act(async () => byLabel('Play').click());
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('mpv could not play');
    state = inactive;
    await waitFor(() => phase() === 'The study session has ended.');
    expect(container.querySelector('.companion-controls')).toBeNull();
    const polls = bridge.calls.filter((c) => c.name === 'get_mpv_playback').length;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 40));
    });
    expect(bridge.calls.filter((c) => c.name === 'get_mpv_playback').length).toBe(polls);
  });
});
