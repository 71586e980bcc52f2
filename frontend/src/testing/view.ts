// Shared by the view tests: a fresh element to render into, and a wait for the commands the
// view started (fake bridge replies resolve within a few microtasks) and their renders.
import { act } from 'preact/test-utils';

export function freshContainer(): HTMLElement {
  document.body.innerHTML = '';
  const container = document.createElement('div');
  document.body.appendChild(container);
  return container;
}

export async function settle(rounds = 10): Promise<void> {
  await act(async () => {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
  });
}
