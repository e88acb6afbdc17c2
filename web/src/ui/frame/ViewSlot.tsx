import type { ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";
import { LoadFailed } from "../widgets/LoadFailed";
import { loadView, loadedView } from "./viewChunks";
import type { ViewEntry } from "./views";

export interface ViewSlotProps {
  entry: ViewEntry;
  /** Called once, after the view has first been drawn. */
  onDrawn?: () => void;
}

type Slot = { view: ComponentType } | { view?: undefined; error?: unknown; loading: boolean };

/**
 * The view of one tab, from its chunk: drawn at once when the chunk is already here,
 * otherwise a loading line until it arrives, and a failed fetch as an error with Retry.
 * Mounted afresh for every tab (the frame keys it), so one slot only ever shows one view.
 */
export function ViewSlot({ entry, onDrawn }: ViewSlotProps) {
  const [slot, setSlot] = useState<Slot>(() => {
    const view = loadedView(entry);
    return view ? { view } : { loading: true };
  });
  const [attempt, setAttempt] = useState(0);
  const waiting = !slot.view;

  useEffect(() => {
    if (!waiting) return;
    let live = true;
    loadView(entry).then(
      (view) => live && setSlot({ view }),
      () => live && setSlot({ error: new Error(`${entry.label} could not be loaded.`), loading: false }),
    );
    return () => {
      live = false;
    };
    // Only a new attempt starts a new fetch; the entry of a slot never changes.
  }, [attempt]);

  const drawn = slot.view !== undefined;
  useEffect(() => {
    if (drawn) onDrawn?.();
  }, [drawn]);

  if (slot.view) return <slot.view />;
  if (slot.error !== undefined) {
    return (
      <LoadFailed
        error={slot.error}
        retrying={slot.loading}
        onRetry={() => {
          setSlot({ error: slot.error, loading: true });
          setAttempt((n) => n + 1);
        }}
      />
    );
  }
  return (
    <p class="muted" role="status">
      Loading {entry.label}...
    </p>
  );
}

