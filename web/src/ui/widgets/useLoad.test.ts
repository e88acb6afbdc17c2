import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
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

    // The failure stays on screen while the next try runs, and goes with its success.
    act(() => result.current.reload());
    await answer();
    expect(result.current).toMatchObject({ data: 1, error: failure, loading: true });
    await answer(() => loads.pending[2]?.resolve(2));
    expect(result.current).toMatchObject({ data: 2, error: undefined, loading: false });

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

describe("useLoad, newest request only", () => {
  it("applies only the newest of overlapping reloads, whatever order the answers come in", async () => {
    const loads = manualLoads<string>();
    let n = 0;
    const { result } = renderHook(() => useLoad(() => loads.load(String(++n))(), []));
    act(() => result.current.reload());
    await answer();
    expect(loads.pending.map((p) => p.arg)).toEqual(["1", "2"]);
    await answer(() => loads.pending[1]?.resolve("newer"));
    await answer(() => loads.pending[0]?.resolve("older"));
    expect(result.current).toMatchObject({ data: "newer", loading: false });
    await answer(() => loads.pending[0]?.reject(new Error("late failure")));
    expect(result.current.error).toBeUndefined();
  });

  it("lets an action's answer stand against a load that was already on the wire", async () => {
    const loads = manualLoads<string>();
    const { result } = renderHook(() => useLoad(loads.load("a"), []));
    act(() => result.current.setData("saved"));
    await answer(() => loads.pending[0]?.resolve("stale"));
    expect(result.current).toMatchObject({ data: "saved", loading: false });
  });
});

describe("useLoad, polling", () => {
  afterEach(() => vi.useRealTimers());
  const wait = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  /** Under fake timers: runs `step`, then lets the answers it settled arrive. */
  const settle = (step: () => void) =>
    act(async () => {
      step();
      await vi.advanceTimersByTimeAsync(0);
    });

  it("polls, skips a tick while a load runs, and leaves no timer behind", async () => {
    vi.useFakeTimers();
    const loads = manualLoads<number>();
    const { result, unmount } = renderHook(() => useLoad(loads.load("a"), [], { every: 1000 }));
    await wait(2500);
    // The first load is still out: both ticks were skipped.
    expect(loads.pending).toHaveLength(1);
    await settle(() => loads.pending[0]?.resolve(1));
    await wait(1000);
    expect(loads.pending).toHaveLength(2);
    await settle(() => loads.pending[1]?.reject(new Error("offline")));
    expect(result.current).toMatchObject({ data: 1, loading: false });

    // A reload between ticks: the next tick finds it running and waits.
    act(() => result.current.reload());
    await wait(1000);
    expect(loads.pending).toHaveLength(3);

    act(() => unmount());
    expect(vi.getTimerCount()).toBe(0);
    await wait(10_000);
    expect(loads.pending).toHaveLength(3);
  });

  it("starts the timer afresh when the deps change, and keeps the data when asked to", async () => {
    vi.useFakeTimers();
    const loads = manualLoads<string>();
    const { result, rerender } = renderHook(({ key }) => useLoad(loads.load(key), [key], { every: 1000, keep: true }), {
      initialProps: { key: "a" },
    });
    await settle(() => loads.pending[0]?.resolve("A"));
    await wait(600);
    rerender({ key: "b" });
    expect(result.current).toMatchObject({ data: "A", loading: true });
    await settle(() => loads.pending[1]?.resolve("B"));
    // 600 ms into the old timer: a timer that survived would fire at 1000.
    await wait(900);
    expect(loads.pending).toHaveLength(2);
    await wait(100);
    expect(loads.pending.map((p) => p.arg)).toEqual(["a", "b", "b"]);
    expect(vi.getTimerCount()).toBe(1);
  });
});
