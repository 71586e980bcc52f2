import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fake';
import { freshContainer, settle } from '../testing/view';
import type { UpdatePresentation } from './commands';
import { noteImmersionStarted } from './immersion';
import { INSTALL_FAILED, RELAUNCH_FAILED, UpdateNotification } from './UpdateNotification';

let container: HTMLElement;

beforeEach(() => {
  container = freshContainer();
  vi.useFakeTimers();
});
afterEach(() => {
  render(null, container);
  vi.useRealTimers();
});

function presentation(phase: UpdatePresentation['phase'], extra: Partial<UpdatePresentation> = {}): UpdatePresentation {
  return {
    phase,
    currentVersion: '0.1.0',
    availableVersion: phase === 'available' || phase === 'downloading' || phase === 'readyToRestart' ? '0.2.0' : null,
    notes: null,
    downloadedPercent: null,
    location: 'updatable',
    message: null,
    ...extra,
  };
}

async function show(bridge: FakeBridge) {
  bridge.install();
  await act(async () => render(<UpdateNotification />, container));
  await settle();
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

const notice = () => container.querySelector('.update-notice');
const title = () => container.querySelector('.update-notice-title')?.textContent;
const alert = () => container.querySelector('[role="alert"]')?.textContent;
const progress = () => container.querySelector('progress');
const installButton = () =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === 'Install and relaunch');
const count = (bridge: FakeBridge, name: string) => bridge.calls.filter((c) => c.name === name).length;

describe('UpdateNotification', () => {
  it('polls the status every 500 ms while the check runs, then offers the release', async () => {
    const answers = [presentation('idle'), presentation('checking'), presentation('available')];
    const bridge = new FakeBridge({
      get_update_status: () => answers.shift() ?? presentation('available'),
      is_immersion_active: () => false,
    });
    await show(bridge);
    expect(count(bridge, 'get_update_status')).toBe(1);
    expect(notice()).toBeNull();
    await advance(499);
    expect(count(bridge, 'get_update_status')).toBe(1);
    await advance(1);
    expect(count(bridge, 'get_update_status')).toBe(2);
    await advance(500);
    expect(count(bridge, 'get_update_status')).toBe(3);
    expect(container.querySelector('.update-notice-heading')?.textContent).toBe('Application update');
    expect(title()).toBe('Yarno 0.2.0 is available');
    expect(installButton()).toBeDefined();
    await advance(2000);
    expect(count(bridge, 'get_update_status')).toBe(3);
  });

  it('stays hidden in phases with nothing to offer and asks nobody about watching', async () => {
    for (const phase of ['upToDate', 'unavailable'] as const) {
      container = freshContainer();
      const bridge = new FakeBridge({
        get_update_status: () => presentation(phase, { message: phase === 'unavailable' ? 'Yarno could not reach the update service.' : null }),
        is_immersion_active: () => false,
      });
      await show(bridge);
      await advance(1500);
      expect(notice()).toBeNull();
      expect(count(bridge, 'is_immersion_active')).toBe(0);
      expect(count(bridge, 'get_update_status')).toBe(1);
    }
  });

  it('a failed status request ends the polling silently', async () => {
    const bridge = new FakeBridge({
      get_update_status: () => {
        throw 'COMMAND_UNAVAILABLE:This command is unavailable from this window.';
      },
    });
    await show(bridge);
    await advance(2000);
    expect(count(bridge, 'get_update_status')).toBe(1);
    expect(notice()).toBeNull();
  });

  it('hides while the learner watches, after a failed question and after a new immersion starts', async () => {
    let watching = true;
    let failing = false;
    const bridge = new FakeBridge({
      get_update_status: () => presentation('available'),
      is_immersion_active: () => {
        if (failing) throw 'Yarno could not complete that local action.';
        return watching;
      },
    });
    await show(bridge);
    expect(notice()).toBeNull();
    watching = false;
    await advance(500);
    expect(notice()).not.toBeNull();
    act(() => noteImmersionStarted());
    await settle();
    expect(notice()).toBeNull();
    await advance(500);
    expect(notice()).not.toBeNull();
    failing = true;
    await advance(500);
    expect(notice()).toBeNull();
  });

  it('stays hidden while a modal dialog is open', async () => {
    const bridge = new FakeBridge({
      get_update_status: () => presentation('available'),
      is_immersion_active: () => false,
    });
    await show(bridge);
    expect(notice()).not.toBeNull();
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    await act(async () => {
      document.body.appendChild(dialog);
    });
    await settle();
    expect(notice()).toBeNull();
    await act(async () => dialog.remove());
    await settle();
    expect(notice()).not.toBeNull();
  });

  it('installs with progress and relaunches once, when nobody watches', async () => {
    let finish: (p: UpdatePresentation) => void = () => undefined;
    const statuses = [presentation('downloading', { downloadedPercent: 40 }), presentation('downloading', { downloadedPercent: 80 })];
    let installed = false;
    let watching = false;
    const bridge = new FakeBridge({
      get_update_status: () => (installed ? presentation('readyToRestart', { downloadedPercent: 100 }) : statuses.shift() ?? presentation('available')),
      is_immersion_active: () => watching,
      install_update: () => new Promise<UpdatePresentation>((resolve) => (finish = resolve)),
      restart_for_update: () => new Promise(() => undefined),
    });
    const first = presentation('available');
    bridge.handlers.get_update_status = () => first;
    await show(bridge);
    bridge.handlers.get_update_status = () => statuses.shift() ?? presentation('downloading', { downloadedPercent: 80 });
    await act(async () => installButton()!.click());
    await settle();
    expect(title()).toBe('Updating Yarno…');
    expect(progress()?.getAttribute('aria-label')).toBe('Update download progress');
    expect(progress()?.value).toBe(0);
    const before = count(bridge, 'get_update_status');
    await advance(500);
    expect(count(bridge, 'get_update_status')).toBe(before + 1);
    expect(progress()?.value).toBe(40);
    await advance(500);
    expect(progress()?.value).toBe(80);
    // The learner starts an episode before the download ends: no relaunch yet.
    watching = true;
    await advance(500);
    installed = true;
    await act(async () => finish(presentation('readyToRestart', { downloadedPercent: 100 })));
    await settle();
    await advance(1500);
    expect(count(bridge, 'restart_for_update')).toBe(0);
    watching = false;
    await advance(500);
    await advance(2000);
    expect(count(bridge, 'restart_for_update')).toBe(1);
  });

  it('a refused relaunch waits for the next quiet moment and tries again', async () => {
    let answers = [false, true];
    const bridge = new FakeBridge({
      get_update_status: () => presentation('available'),
      is_immersion_active: () => false,
      install_update: () => presentation('readyToRestart', { downloadedPercent: 100 }),
      restart_for_update: () => answers.shift(),
    });
    await show(bridge);
    await act(async () => installButton()!.click());
    await settle();
    expect(count(bridge, 'restart_for_update')).toBe(1);
    await advance(500);
    expect(count(bridge, 'restart_for_update')).toBe(2);
    answers = [];
    await advance(1500);
    expect(count(bridge, 'restart_for_update')).toBe(2);
  });

  it('a failed installation goes back to the offer with its message or the general one', async () => {
    const cases: { name: string; install: () => unknown; expected: string }[] = [
      {
        name: 'a message',
        install: () => presentation('unavailable', { message: 'Yarno could not download the update.', availableVersion: null }),
        expected: 'Yarno could not download the update.',
      },
      { name: 'no message', install: () => presentation('available'), expected: INSTALL_FAILED },
      {
        name: 'a rejection with null',
        install: () => Promise.reject(null),
        expected: INSTALL_FAILED,
      },
    ];
    for (const c of cases) {
      container = freshContainer();
      const bridge = new FakeBridge({
        get_update_status: () => presentation('available'),
        is_immersion_active: () => false,
        install_update: c.install,
      });
      await show(bridge);
      await act(async () => installButton()!.click());
      await settle();
      expect(alert(), c.name).toBe(c.expected);
      expect(title(), c.name).toBe('Yarno 0.2.0 is available');
      expect(installButton(), c.name).toBeDefined();
      expect(count(bridge, 'restart_for_update'), c.name).toBe(0);
      render(null, container);
    }
  });

  it('a rejected relaunch ends the installation with its sentence', async () => {
    const bridge = new FakeBridge({
      get_update_status: () => presentation('available'),
      is_immersion_active: () => false,
      install_update: () => presentation('readyToRestart', { downloadedPercent: 100 }),
      restart_for_update: () => {
        throw 'Yarno could not complete that local action.';
      },
    });
    await show(bridge);
    await act(async () => installButton()!.click());
    await settle();
    expect(alert()).toBe(RELAUNCH_FAILED);
    expect(RELAUNCH_FAILED).toBe('Yarno couldn’t relaunch to finish the update.');
    expect(INSTALL_FAILED).toBe('Yarno couldn’t install this update.');
    await advance(2000);
    expect(count(bridge, 'restart_for_update')).toBe(1);
  });

  it('ignores a second click while installing', async () => {
    const bridge = new FakeBridge({
      get_update_status: () => presentation('available'),
      is_immersion_active: () => false,
      install_update: () => new Promise(() => undefined),
    });
    await show(bridge);
    const button = installButton()!;
    await act(async () => {
      button.click();
      button.click();
    });
    await settle();
    expect(count(bridge, 'install_update')).toBe(1);
  });
});
