import { useEffect, useRef } from "preact/hooks";

/**
 * Calls `callback` every `ms` milliseconds while the component is shown; `null`
 * pauses. Always calls the latest callback, so it never acts on stale state, and the
 * timer is released with the component.
 */
export function useInterval(callback: () => void, ms: number | null): void {
  const latest = useRef(callback);
  latest.current = callback;

  useEffect(() => {
    if (ms === null) return undefined;
    const id = setInterval(() => latest.current(), ms);
    return () => clearInterval(id);
  }, [ms]);
}
