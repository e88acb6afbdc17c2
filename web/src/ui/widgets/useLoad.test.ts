import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { useLoad } from "./useLoad";

/** A load whose answers the test hands out by hand, in any order. */
function manualLoads<T>() {
  const pending: Array<{ arg: string; resolve: (v: T) => void; reject: (e: unknown) => void }> = [];
  const load = (arg: string) => () => new Promise<T>((resolve, reject) => pending.push({ arg, resolve, reject }));
  return { pending, load };
}

/** Runs `step`, then lets every promise it settled deliver its answer. */
const answer = (step: () => void = () => undefined) =>
  act(async () => {
    step();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

afterEach(async () => {
  await act(() => cleanup());
});

describe("useLoad", () => {
  it("loads on show and reports the answer", async () => {
    const loads = manualLoads<number>();
    const { result } = renderHook(() => useLoad(loads.load("a"), []));
    expect(result.current).toMatchObject({ data: undefined, loading: true });
    await answer(() => loads.pending[0]?.resolve(5));
    expect(result.current).toMatchObject({ data: 5, error: undefined, loading: false });
  });

  it("drops an answer that arrives after the component is gone", async () => {
    const loads = manualLoads<number>();
    const seen: unknown[] = [];
    const { unmount } = renderHook(() => {
      const state = useLoad(loads.load("a"), []);
      seen.push(state.data);
      return state;
    });
    await act(() => unmount());
    const renders = seen.length;
    await answer(() => loads.pending[0]?.resolve(5));
    expect(seen).toHaveLength(renders);
    expect(seen).not.toContain(5);
  });

  it("drops an older answer once the deps changed, and clears the old data", async () => {
    const loads = manualLoads<string>();
    const { result, rerender } = renderHook(({ ticker }) => useLoad(loads.load(ticker), [ticker]), {
      initialProps: { ticker: "AAPL" },
    });
    await answer(() => loads.pending[0]?.resolve("AAPL 1"));
    rerender({ ticker: "MSFT" });
    await answer();
    expect(result.current).toMatchObject({ data: undefined, loading: true });
    rerender({ ticker: "NVDA" });
    await answer();
    expect(loads.pending.map((p) => p.arg)).toEqual(["AAPL", "MSFT", "NVDA"]);
    await answer(() => loads.pending[2]?.resolve("NVDA"));
    await answer(() => loads.pending[1]?.resolve("MSFT"));
    expect(result.current).toMatchObject({ data: "NVDA", loading: false });
  });

  it("reloads keeping the shown data, and keeps it when the reload fails", async () => {
    const loads = manualLoads<number>();
    const { result } = renderHook(() => useLoad(loads.load("a"), []));
    await answer(() => loads.pending[0]?.resolve(1));
    act(() => result.current.reload());
    await answer();
    expect(result.current).toMatchObject({ data: 1, loading: true });
    const failure = new Error("offline");
    await answer(() => loads.pending[1]?.reject(failure));
    expect(result.current).toMatchObject({ data: 1, error: failure, loading: false });

    act(() => result.current.setData(9));
    expect(result.current.data).toBe(9);
  });

  it("reports a load that throws before it returns a promise", async () => {
    const failure = new Error("bad input");
    const { result } = renderHook(() =>
      useLoad<number>(() => {
        throw failure;
      }, []),
    );
    await answer();
    expect(result.current).toMatchObject({ data: undefined, error: failure, loading: false });
  });
});
