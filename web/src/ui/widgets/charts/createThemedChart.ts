import { ColorType, createChart, LineStyle, type IChartApi } from "lightweight-charts";
import { chartLocale } from "./chartLocale";
import { tickMarkFormatter } from "./chartTime";
import { themeColor } from "./themeColor";

/**
 * The one way charts are created: the theme's colours, read now, and a size
 * that follows the container. The library's attribution logo stays on, as its
 * licence asks.
 */
export function createThemedChart(container: HTMLElement, height: number): IChartApi {
  const grid = themeColor("--grid");
  const cross = themeColor("--line2");
  const locale = chartLocale();
  return createChart(container, {
    height,
    autoSize: true,
    localization: { locale },
    layout: {
      background: { type: ColorType.Solid, color: "transparent" },
      textColor: themeColor("--muted"),
      fontFamily: "Inter, system-ui, Segoe UI, sans-serif",
      fontSize: 11,
    },
    grid: {
      vertLines: { color: grid },
      horzLines: { color: grid },
    },
    rightPriceScale: { borderVisible: false },
    timeScale: {
      borderVisible: false,
      // Ten years of daily bars must fit a window-wide chart, below the library's 0.5 px default.
      minBarSpacing: 0.05,
      tickMarkFormatter: tickMarkFormatter(locale),
      // The data fills the width: with both edges fixed the library keeps the first and last
      // labels inside the axis instead of cutting "2017" to "017".
      fixLeftEdge: true,
      fixRightEdge: true,
    },
    crosshair: {
      vertLine: { color: cross, style: LineStyle.Dashed },
      horzLine: { color: cross, style: LineStyle.Dashed },
    },
  });
}
