import { useCallback, useEffect, useRef, useState } from "preact/hooks";

export type Load<T> = {
  /** The last answer; kept while a reload runs, cleared when the deps change. */
  data: T | undefined;
  /** The failure of the last load, `undefined` after a success. */
  error: unknown;
  loading: boolean;
  /** Loads again with the same deps (after an action, or from a timer). */
  reload: () => void;
  /** Replaces the data in place (an action's answer), without a load. */
  setData: (value: T) => void;
};

type State<T> = { data: T | undefined; error: unknown; loading: boolean };

function sameDeps(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

/**
 * Loads when the component is shown and again whenever `deps` change. Only the newest
 * load may write: an answer that arrives after the component is gone, or after a newer
 * load started, is dropped.
 */
export function useLoad<T>(load: () => Promise<T>, deps: readonly unknown[]): Load<T> {
  const [state, setState] = useState<State<T>>({ data: undefined, error: undefined, loading: true });
  const [generation, setGeneration] = useState(0);
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const shownDeps = useRef<readonly unknown[] | null>(null);

  useEffect(() => {
    let current = true;
    const depsChanged = shownDeps.current === null || !sameDeps(shownDeps.current, deps);
    shownDeps.current = deps;
    setState((s) =>
      s.loading && s.error === undefined && (!depsChanged || s.data === undefined)
        ? s
        : { data: depsChanged ? undefined : s.data, error: undefined, loading: true },
    );
    // A load that throws before its first await is a failure like any other.
    new Promise<T>((resolve) => resolve(latestLoad.current())).then(
      (data) => {
        if (current) setState({ data, error: undefined, loading: false });
      },
      (error: unknown) => {
        if (current) setState((s) => ({ data: s.data, error, loading: false }));
      },
    );
    return () => {
      current = false;
    };
    // The deps are the caller's; `generation` adds the reloads.
  }, [...deps, generation]);

  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  const setData = useCallback((value: T) => setState((s) => ({ ...s, data: value })), []);

  return { ...state, reload, setData };
}
