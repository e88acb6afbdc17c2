import { act, cleanup, render, renderHook, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../../client/ApiError";
import { MessageLine } from "./MessageLine";
import { useAction } from "./useAction";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

afterEach(async () => {
  await act(() => cleanup());
});

describe("useAction", () => {
  it("holds busy, ignores a second run meanwhile and shows the returned text", async () => {
    const { result } = renderHook(() => useAction());
    act(() => result.current.say("err", "old"));
    const step = deferred<string>();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current.run(() => step.promise);
      second = result.current.run(async () => "should not run");
    });
    expect(result.current).toMatchObject({ busy: true, message: null });
    expect(await second).toBe(false);
    await act(async () => step.resolve("Saved."));
    expect(await first).toBe(true);
    expect(result.current).toMatchObject({ busy: false, message: { kind: "ok", text: "Saved." } });

    await act(async () => {
      await result.current.run(async () => undefined);
    });
    expect(result.current.message).toBeNull();
  });

  it("shows a failure through errorMessage and answers false", async () => {
    const { result } = renderHook(() => useAction());
    let ok: boolean | undefined;
    await act(async () => {
      ok = await result.current.run(() => Promise.reject(new ApiError(409, { error: "kill_switch_engaged" })));
    });
    expect(ok).toBe(false);
    expect(result.current).toMatchObject({
      busy: false,
      message: { kind: "err", text: "The kill switch is on. Release it first." },
    });
    act(() => result.current.clear());
    expect(result.current.message).toBeNull();
  });

  it("sets nothing once the component is gone", async () => {
    const renders: unknown[] = [];
    const { result, unmount } = renderHook(() => {
      const action = useAction();
      renders.push(action.message);
      return action;
    });
    const step = deferred<string>();
    let outcome!: Promise<boolean>;
    act(() => {
      outcome = result.current.run(() => step.promise);
    });
    await act(() => unmount());
    const count = renders.length;
    step.resolve("Done.");
    expect(await outcome).toBe(true);
    await act(async () => {});
    expect(renders).toHaveLength(count);
  });
});

describe("MessageLine", () => {
  it("renders nothing without a message and an alert of its kind otherwise", () => {
    const { container, rerender } = render(<MessageLine message={null} />);
    expect(container.childNodes).toHaveLength(0);
    rerender(<MessageLine message={{ kind: "err", text: "Cancelled" }} />);
    const alert = screen.getByRole("alert");
    expect(alert.className).toBe("alert err");
    expect(alert.textContent).toBe("Cancelled");
  });
});
