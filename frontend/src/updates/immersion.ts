// The watch buttons call `noteImmersionStarted` when they start an immersion, so that the
// update notification hides at once instead of at its next immersion poll.
type Listener = () => void;

const listeners = new Set<Listener>();

export function noteImmersionStarted(): void {
  for (const listener of [...listeners]) listener();
}

export function onImmersionStarted(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
