import { describe, expect, it } from 'vitest';
import { listen } from './events';

// The script the back end evaluates in every window for one event.
const backEndScript = (event: string, payload: string) =>
  `window.dispatchEvent(new CustomEvent("yarno:event",{detail:{"event":"${event}","payload":${payload}}}));`;

describe('events from the back end', () => {
  it('reach the listeners of that event only, until they stop listening', () => {
    const heard: unknown[] = [];
    const stop = listen<boolean>('auto-pause-changed', (p) => heard.push(p));
    new Function(backEndScript('auto-pause-changed', 'true'))();
    new Function(backEndScript('study-time-synced', 'null'))();
    stop();
    new Function(backEndScript('auto-pause-changed', 'false'))();
    expect(heard).toEqual([true]);
  });
});
