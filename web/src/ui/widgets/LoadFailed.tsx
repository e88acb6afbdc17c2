import { errorMessage } from "../../client/errorMessage";

export interface LoadFailedProps {
  /** The failure of the load. */
  error: unknown;
  /** What could not be loaded ("your broker accounts"), where a view has several parts that may fail. */
  what?: string;
  /** A new try is running. */
  retrying: boolean;
  onRetry: () => void;
}

/**
 * Stands in for a view whose first load failed: what went wrong and a way to try again,
 * instead of an empty form that looks like data. The button stays in place while the
 * retry runs (aria-disabled, so the focus stays on it).
 */
export function LoadFailed({ error, what, retrying, onRetry }: LoadFailedProps) {
  return (
    <div class="alert err loadfailed">
      {/* Only the sentence is announced; the button's caption changing is not news. */}
      <span role="alert">{what ? `Could not load ${what}: ${errorMessage(error)}` : errorMessage(error)}</span>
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
export function FailedLoad({ load, what }: { load: Loading; what?: string }) {
  return load.error !== undefined ? (
    <LoadFailed error={load.error} what={what} retrying={load.loading} onRetry={load.reload} />
  ) : null;
}
