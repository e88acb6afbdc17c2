// The kill switch and the global halt are flipped on their own screens but told about in the
// frame: the screen that flips one says so here, and the frame's notice looks again at once.

const listeners = new Set<() => void>();

/** The kill switch or the global halt was just switched in this window. */
export function tradingStateChanged(): void {
  for (const listener of listeners) listener();
}

/** Calls `listener` on every change until the returned function is called. */
export function onTradingStateChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
