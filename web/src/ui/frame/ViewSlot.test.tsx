import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import type { ComponentType } from "preact";
import { afterEach, expect, it, vi } from "vitest";
import type { TabId } from "./tabId";
import { prefetchViews } from "./viewChunks";
import { ViewSlot } from "./ViewSlot";
import type { ViewEntry } from "./views";

afterEach(() => act(() => cleanup()));

/** A registry entry whose chunk arrives when the test says so. */
function entry(id: TabId, label: string) {
  const fetches: { resolve: (view: ComponentType) => void; reject: (error: Error) => void }[] = [];
  const view = vi.fn(
    () =>
      new Promise<ComponentType>((resolve, reject) => {
        fetches.push({ resolve, reject });
      }),
  );
  const e: ViewEntry = { id, label, icon: "", group: "", view };
  return { entry: e, view, fetches };
}

it("shows a loading line until the chunk arrives, then the view; a view already here draws at once", async () => {
  const { entry: e, view, fetches } = entry("market", "Market");
  const drawn = vi.fn();
  render(<ViewSlot entry={e} onDrawn={drawn} />);
  expect(screen.getByRole("status").textContent).toBe("Loading Market...");
  expect(drawn).not.toHaveBeenCalled();
  fetches[0]!.resolve(() => <p>market view</p>);
  await screen.findByText("market view");
  await vi.waitFor(() => expect(drawn).toHaveBeenCalled());
  expect(drawn).toHaveBeenCalledTimes(1);

  act(() => cleanup());
  render(<ViewSlot entry={e} />);
  expect(screen.getByText("market view")).toBeTruthy(); // no loading line, no second fetch
  expect(view).toHaveBeenCalledTimes(1);
});

it("a chunk that fails to load says so with Retry, and Retry fetches it again", async () => {
  const { entry: e, view, fetches } = entry("admin", "Admin");
  render(<ViewSlot entry={e} />);
  fetches[0]!.reject(new TypeError("Failed to fetch dynamically imported module"));
  expect((await screen.findByRole("alert")).textContent).toBe("Admin could not be loaded.");

  fireEvent.click(screen.getByRole("button", { name: "Retry" }));
  expect(screen.getByRole("button", { name: "Retrying..." })).toBeTruthy();
  expect(view).toHaveBeenCalledTimes(2);
  fetches[1]!.resolve(() => <p>admin view</p>);
  await screen.findByText("admin view");
  expect(screen.queryByRole("alert")).toBeNull();
});

it("prefetches one chunk per idle turn, in order, past a failure, and stops when told", async () => {
  const a = entry("sim", "My bot");
  const b = entry("quant", "Check a stock");
  const c = entry("portfolio", "Holdings");
  const turns: (() => void)[] = [];
  const stop = prefetchViews([a.entry, b.entry, c.entry], (work) => turns.push(work));
  expect(a.view).not.toHaveBeenCalled(); // nothing before the page is idle
  turns.shift()!();
  expect(a.view).toHaveBeenCalledTimes(1);
  expect(b.view).not.toHaveBeenCalled(); // the next waits for this one
  a.fetches[0]!.reject(new Error("gone"));
  await vi.waitFor(() => expect(turns).toHaveLength(1));
  turns.shift()!();
  expect(b.view).toHaveBeenCalledTimes(1);
  stop();
  b.fetches[0]!.resolve(() => null);
  await new Promise((r) => setTimeout(r, 0));
  expect(turns).toEqual([]);
  expect(c.view).not.toHaveBeenCalled();
});
