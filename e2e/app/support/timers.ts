// The page's repeating timers, counted from inside the page: which intervals are running
// now and at what period. Installed before the page's own script runs.
import type { Page } from "@playwright/test";

export async function watchIntervals(page: Page) {
  await page.addInitScript(() => {
    const live = new Map<unknown, number>();
    const set = window.setInterval.bind(window);
    const clear = window.clearInterval.bind(window);
    window.setInterval = ((handler: TimerHandler, timeout?: number, ...rest: unknown[]) => {
      const id = set(handler, timeout, ...rest);
      live.set(id, timeout ?? 0);
      return id;
    }) as typeof window.setInterval;
    window.clearInterval = ((id?: number) => {
      live.delete(id);
      clear(id);
    }) as typeof window.clearInterval;
    (window as unknown as { liveIntervals: () => number[] }).liveIntervals = () => [...live.values()];
  });
}

/** How many intervals of `period` ms the page runs now. */
export async function intervalsOf(page: Page, period: number): Promise<number> {
  const periods = await page.evaluate(() => (window as unknown as { liveIntervals: () => number[] }).liveIntervals());
  return periods.filter((p) => p === period).length;
}
