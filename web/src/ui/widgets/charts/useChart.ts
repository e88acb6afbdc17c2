import type { IChartApi } from "lightweight-charts";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Ref } from "preact";
import { useThemeVersion } from "./useThemeVersion";

export interface ChartHandle {
  container: Ref<HTMLDivElement>;
  /** The last build threw (for example on data the chart library refuses). */
  failed: boolean;
}

/**
 * Builds a chart into the container whenever one of `inputs` changes (or the colour theme
 * does), destroying the previous one first. The effect's clean-up is the only place a chart
 * is destroyed. `build` returns null when there is nothing to draw; when it throws, the chart
 * it made is its own to release.
 *
 * With `fill`, the chart's content is set apart from the chart: `fill` runs on every newly
 * built chart and again, on the same chart, whenever one of `fillInputs` changes. Replacing
 * the data then costs no new chart (its canvases, their first paint, its listeners).
 *
 * The chart is built as the container is laid out, not after the next frame (as a plain
 * effect would be): new data reaches the screen in the same frame as the rest of the view,
 * instead of a frame showing an empty box first.
 */
export function useChart(
  build: (container: HTMLDivElement) => IChartApi | null,
  inputs: unknown[],
  fill?: (chart: IChartApi) => void,
  fillInputs: unknown[] = [],
): ChartHandle {
  const container = useRef<HTMLDivElement>(null);
  const chart = useRef<IChartApi | null>(null);
  const filledNow = useRef(false);
  const fillNow = useRef(fill);
  fillNow.current = fill;
  const [failed, setFailed] = useState(false);
  const theme = useThemeVersion();

  const fillChart = (target: IChartApi): boolean => {
    try {
      fillNow.current?.(target);
      return true;
    } catch (error) {
      console.warn("chart not drawn:", error);
      return false;
    }
  };

  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return undefined;
    let made: IChartApi | null;
    try {
      made = build(element);
    } catch (error) {
      console.warn("chart not drawn:", error);
      setFailed(true);
      return undefined;
    }
    if (!made) {
      setFailed(false);
      return undefined;
    }
    const built = made;
    chart.current = built;
    filledNow.current = true;
    setFailed(!fillChart(built));
    return () => {
      if (chart.current === built) chart.current = null;
      built.remove();
    };
    // The inputs are the dependencies: `build` is a fresh closure on every render.
  }, [...inputs, theme]);

  useLayoutEffect(() => {
    // A chart built in this same commit has just been filled.
    if (filledNow.current) {
      filledNow.current = false;
      return;
    }
    if (chart.current) setFailed(!fillChart(chart.current));
  }, fillInputs);

  return { container, failed };
}
