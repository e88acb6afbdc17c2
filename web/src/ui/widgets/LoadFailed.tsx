import { errorMessage } from "../../client/errorMessage";

export interface LoadFailedProps {
  /** The failure of the load. */
  error: unknown;
  /** A new try is running. */
  retrying: boolean;
  onRetry: () => void;
}

/**
 * Stands in for a view whose first load failed: what went wrong and a way to try again,
 * instead of an empty form that looks like data. The button stays in place while the
 * retry runs (aria-disabled, so the focus stays on it).
 */
export function LoadFailed({ error, retrying, onRetry }: LoadFailedProps) {
  return (
    <div class="alert err loadfailed">
      {/* Only the sentence is announced; the button's caption changing is not news. */}
      <span role="alert">{errorMessage(error)}</span>
      <button
        type="button"
        class="btn sm"
        aria-disabled={retrying}
        onClick={() => {
          if (!retrying) onRetry();
        }}
      >
        {retrying ? "Retrying..." : "Retry"}
      </button>
    </div>
  );
}

/** The part of a load a failure line needs. */
export type Loading = { error: unknown; loading: boolean; reload: () => void };

/** `LoadFailed` for a `useLoad` result, or nothing while its last load has not failed. */
export function FailedLoad({ load }: { load: Loading }) {
  return load.error !== undefined ? <LoadFailed error={load.error} retrying={load.loading} onRetry={load.reload} /> : null;
}
