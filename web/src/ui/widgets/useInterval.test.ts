import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useInterval } from "./useInterval";

const tick = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(async () => {
  await act(() => cleanup());
  vi.useRealTimers();
});

describe("useInterval", () => {
  it("always calls the latest callback, pauses on null and stops with its component", () => {
    const calls: string[] = [];
    const { rerender, unmount } = renderHook(({ tag, ms }) => useInterval(() => calls.push(tag), ms), {
      initialProps: { tag: "first", ms: 1000 as number | null },
    });
    tick(1000);
    rerender({ tag: "second", ms: 1000 });
    tick(1000);
    expect(calls).toEqual(["first", "second"]);

    rerender({ tag: "paused", ms: null });
    tick(5000);
    expect(calls).toEqual(["first", "second"]);

    rerender({ tag: "resumed", ms: 500 });
    tick(500);
    expect(calls).toEqual(["first", "second", "resumed"]);

    act(() => unmount());
    expect(vi.getTimerCount()).toBe(0);
    tick(5000);
    expect(calls).toHaveLength(3);
  });
});
