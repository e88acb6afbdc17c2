import type { ComponentType } from "preact";
import type { TabId } from "./tabId";
import type { ViewEntry } from "./views";

// Components whose chunk has arrived, so a view opened before draws at once, and the
// loads still on the wire, so two openings of one view share a fetch.
const loaded = new Map<TabId, ComponentType>();
const pending = new Map<TabId, Promise<ComponentType>>();

/** The view's component if its chunk is already here. */
export function loadedView(entry: ViewEntry): ComponentType | undefined {
  return loaded.get(entry.id);
}

/** Fetches the chunk of a view once. A failed fetch is not remembered: the next call tries again. */
export function loadView(entry: ViewEntry): Promise<ComponentType> {
  const known = loaded.get(entry.id);
  if (known) return Promise.resolve(known);
  const running = pending.get(entry.id);
  if (running) return running;
  if (!entry.view) return Promise.reject(new Error(`${entry.label} is not part of this build`));
  const load = entry.view().then(
    (component) => {
      loaded.set(entry.id, component);
      pending.delete(entry.id);
      return component;
    },
    (error: unknown) => {
      pending.delete(entry.id);
      throw error;
    },
  );
  pending.set(entry.id, load);
  return load;
}

/** Runs `work` when the page has nothing else to do (at once-ish where the engine has no idle callback). */
function whenIdle(work: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(work, { timeout: 3000 });
  else window.setTimeout(work, 50);
}

/**
 * Fetches the chunks of the given views one after another, each in idle time, so the next
 * view opens without a wait and the fetches never stand in the way of the one on screen.
 * Failures are left for the view to report when it is opened. Returns a stop function.
 */
export function prefetchViews(entries: readonly ViewEntry[], idle: (work: () => void) => void = whenIdle): () => void {
  let stopped = false;
  const next = (at: number) => {
    const entry = entries[at];
    if (stopped || !entry) return;
    idle(() => {
      if (stopped) return;
      void loadView(entry)
        .catch(() => undefined)
        .then(() => next(at + 1));
    });
  };
  next(0);
  return () => {
    stopped = true;
  };
}
