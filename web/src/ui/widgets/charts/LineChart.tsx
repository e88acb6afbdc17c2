import {
  AreaSeries,
  LineSeries,
  LineStyle,
  type IChartApi,
  type ISeriesApi,
  type PriceFormat,
  type SeriesType,
} from "lightweight-charts";
import { useRef } from "preact/hooks";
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

function draw(
  chart: IChartApi,
  drawn: ChartSeries[],
  colors: string[],
  line2: string,
  percent: boolean,
  bands: number[],
  added: ISeriesApi<SeriesType>[],
): void {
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
    added.push(series);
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

/**
 * One or more daily series in price or percent units, with optional reference lines. New
 * series, units or bands replace the content of the chart in place; a new height or theme
 * builds a new chart.
 */
export function LineChart({ series, height = 260, percent = false, bands = NO_BANDS }: LineChartProps) {
  const drawn = series.filter((s) => s.points.length >= 2);
  const hasData = drawn.length > 0;
  // The series on the current chart, for the next content to replace.
  const added = useRef<ISeriesApi<SeriesType>[]>([]);
  const { container, failed } = useChart(
    (element) => {
      added.current = [];
      return hasData ? createThemedChart(element, height) : null;
    },
    [hasData, height],
    (chart) => {
      for (const old of added.current.splice(0)) chart.removeSeries(old);
      draw(chart, drawn, drawn.map(seriesColor), themeColor("--line2"), percent, bands, added.current);
    },
    [series, percent, bands],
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
