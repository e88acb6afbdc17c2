import {
  AreaSeries,
  LineSeries,
  LineStyle,
  type IChartApi,
  type ISeriesApi,
  type PriceFormat,
  type SeriesType,
} from "lightweight-charts";
import type { ChartSeries } from "./ChartSeries";
import { dayTime } from "./chartTime";
import { createThemedChart } from "./createThemedChart";
import { themeColor } from "./themeColor";
import { useChart } from "./useChart";
import { withOpacity } from "./withOpacity";

const PALETTE = ["--c1", "--c2", "--c3", "--c4", "--c5", "--c6", "--c7"] as const;

// A fresh [] per render would count as a changed input and rebuild the chart.
const NO_BANDS: number[] = [];

const PERCENT_FORMAT: PriceFormat = {
  type: "custom",
  formatter: (value: number) => `${(value * 100).toFixed(1)}%`,
  minMove: 0.0001,
};
const PRICE_FORMAT: PriceFormat = { type: "price", precision: 2, minMove: 0.01 };

export interface LineChartProps {
  series: ChartSeries[];
  height?: number;
  /** Values are fractions, shown as percentages. */
  percent?: boolean;
  /** Horizontal reference lines, drawn on the first drawn series. */
  bands?: number[];
}

function seriesColor(series: ChartSeries, index: number): string {
  if (series.color) return series.color.startsWith("--") ? themeColor(series.color) : series.color;
  return themeColor(PALETTE[index % PALETTE.length] as string);
}

// The theme's colours are read before the chart exists: a read after it joined the page would
// make the browser work out the page's styles once more.
function draw(chart: IChartApi, drawn: ChartSeries[], colors: string[], line2: string, percent: boolean, bands: number[]): void {
  const priceFormat = percent ? PERCENT_FORMAT : PRICE_FORMAT;
  const titled = drawn.length > 1;
  let first: ISeriesApi<SeriesType> | null = null;
  drawn.forEach((input, index) => {
    const color = colors[index]!;
    const title = titled ? input.name : "";
    const series = input.area
      ? chart.addSeries(AreaSeries, {
          lineColor: color,
          topColor: withOpacity(color, "40"),
          bottomColor: withOpacity(color, "05"),
          lineWidth: 2,
          priceFormat,
          priceLineVisible: false,
          title,
        })
      : chart.addSeries(LineSeries, {
          color,
          lineWidth: 2,
          lineStyle: input.dashed ? LineStyle.Dashed : LineStyle.Solid,
          priceFormat,
          priceLineVisible: false,
          title,
        });
    series.setData(input.points.map((p) => ({ time: dayTime(p.t), value: p.v })));
    first ??= series;
  });
  if (first) {
    for (const band of bands) {
      (first as ISeriesApi<SeriesType>).createPriceLine({
        price: band,
        color: line2,
        lineWidth: 1,
        lineStyle: LineStyle.Dotted,
        axisLabelVisible: false,
        title: "",
      });
    }
  }
  chart.timeScale().fitContent();
}

/** One or more daily series in price or percent units, with optional reference lines. */
export function LineChart({ series, height = 260, percent = false, bands = NO_BANDS }: LineChartProps) {
  const drawn = series.filter((s) => s.points.length >= 2);
  const { container, failed } = useChart(
    (element) => {
      if (drawn.length === 0) return null;
      const colors = drawn.map(seriesColor);
      const line2 = themeColor("--line2");
      const chart = createThemedChart(element, height);
      try {
        draw(chart, drawn, colors, line2, percent, bands);
      } catch (error) {
        chart.remove();
        throw error;
      }
      return chart;
    },
    [series, height, percent, bands],
  );
  if (drawn.length === 0) return <p class="muted">Not enough data points to draw a chart yet.</p>;
  return (
    <>
      {/* A figure, not an image: the library's attribution link inside must stay reachable. */}
      <div
        class="lw"
        ref={container}
        role="figure"
        aria-label={`Chart: ${drawn.map((s) => s.name).join(", ")}`}
        style={{ height: failed ? "0px" : `${height}px` }}
      />
      {failed && <p class="muted">This chart could not be drawn.</p>}
    </>
  );
}
