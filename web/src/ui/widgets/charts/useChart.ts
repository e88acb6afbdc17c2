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
 * Builds a chart into the container whenever one of `inputs` changes (or the
 * colour theme does), destroying the previous one first. The effect's clean-up
 * is the only place a chart is destroyed. `build` returns null when there is
 * nothing to draw; when it throws, the chart it made is its own to release.
 *
 * The chart is built as the container is laid out, not after the next frame (as a plain
 * effect would be): the new data then reaches the screen in the same frame as the rest of
 * the view, instead of a frame showing an empty box first.
 */
export function useChart(build: (container: HTMLDivElement) => IChartApi | null, inputs: unknown[]): ChartHandle {
  const container = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const theme = useThemeVersion();
  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return undefined;
    let chart: IChartApi | null;
    try {
      chart = build(element);
    } catch (error) {
      console.warn("chart not drawn:", error);
      setFailed(true);
      return undefined;
    }
    setFailed(false);
    if (!chart) return undefined;
    const built = chart;
    return () => built.remove();
    // The inputs are the dependencies: `build` is a fresh closure on every render.
  }, [...inputs, theme]);
  return { container, failed };
}
