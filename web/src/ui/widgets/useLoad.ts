import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";

export type Load<T> = {
  /** The last answer; kept while a reload runs and after a failed one, cleared when the deps change. */
  data: T | undefined;
  /** The failure of the last load: kept while a reload runs (a Retry stays on screen), `undefined` after a success. */
  error: unknown;
  loading: boolean;
  /** Loads again with the same deps (after an action); an answer still on the wire no longer counts. */
  reload: () => void;
  /** Replaces the data in place (an action's answer); an answer still on the wire no longer counts. */
  setData: (value: T) => void;
};

export type LoadOptions = {
  /** Loads again every this many milliseconds while the component is shown; skipped while a load runs. */
  every?: number;
  /** Keeps the shown data while the load for new deps runs (a refresh of the same thing, such as the calendar for a reloaded account). */
  keep?: boolean;
};

type State<T> = { data: T | undefined; error: unknown; loading: boolean };

/**
 * The one way a view reads from the service. Loads when the component is shown, again
 * whenever `deps` change, on `reload`, and on every `every` tick. Only the newest request
 * may write: an answer that arrives after the component is gone, after the deps changed,
 * or after a newer load or `setData`, is dropped. A tick that finds a load running is
 * skipped, so polling never piles requests on a slow service; the timer goes with the
 * component and starts afresh when the deps change.
 *
 * The request goes out as the component is laid out, not after its first frame (as from a
 * plain effect): the answer is then on its way while that frame is painted.
 */
export function useLoad<T>(load: () => Promise<T>, deps: readonly unknown[], options: LoadOptions = {}): Load<T> {
  const [state, setState] = useState<State<T>>({ data: undefined, error: undefined, loading: true });
  const latestLoad = useRef(load);
  latestLoad.current = load;
  // The number of the newest request; an answer applies only while its number is still this one.
  const newest = useRef(0);
  const running = useRef(false);
  const { every, keep = false } = options;

  const start = useCallback(() => {
    const mine = ++newest.current;
    running.current = true;
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    // A load that throws before its first await is a failure like any other.
    new Promise<T>((resolve) => resolve(latestLoad.current())).then(
      (data) => {
        if (mine !== newest.current) return;
        running.current = false;
        setState({ data, error: undefined, loading: false });
      },
      (error: unknown) => {
        if (mine !== newest.current) return;
        running.current = false;
        setState((s) => ({ data: s.data, error, loading: false }));
      },
    );
  }, []);

  // A layout effect: the request leaves with the commit that shows the component, not a frame
  // later, when a plain effect would run.
  useLayoutEffect(() => {
    // New deps: what was shown belongs to the old ones.
    if (!keep) setState((s) => (s.data === undefined ? s : { data: undefined, error: undefined, loading: true }));
    start();
    const timer =
      every === undefined
        ? undefined
        : setInterval(() => {
            if (!running.current) start();
          }, every);
    return () => {
      if (timer !== undefined) clearInterval(timer);
      newest.current++;
      running.current = false;
    };
    // The deps are the caller's.
  }, [...deps, every, keep, start]);

  const setData = useCallback((value: T) => {
    newest.current++;
    running.current = false;
    setState({ data: value, error: undefined, loading: false });
  }, []);

  return { ...state, reload: start, setData };
}
