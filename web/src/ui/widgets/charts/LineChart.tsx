import {
  AreaSeries,
  LineSeries,
  LineStyle,
  type IChartApi,
  type IPriceLine,
  type ISeriesApi,
  type PriceFormat,
  type SeriesType,
} from "lightweight-charts";
import { useRef } from "preact/hooks";
import type { ChartPoint } from "./ChartPoint";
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

/** A series on the chart and what it was last given, so the next content can reuse it. */
interface Shown {
  api: ISeriesApi<SeriesType>;
  area: boolean;
  options: Record<string, unknown>;
  /** The points it holds; null while none (a setData that threw). */
  points: ChartPoint[] | null;
}

/** What is on one chart: its series in drawing order and the reference lines on the first. */
interface LineChartContent {
  shown: Shown[];
  lines: IPriceLine[];
  /** What the reference lines were drawn from. */
  linesFrom: { series: ISeriesApi<SeriesType>; bands: number[]; color: string } | null;
}

function emptyContent(): LineChartContent {
  return { shown: [], lines: [], linesFrom: null };
}

function sameOptions(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

function seriesOptions(input: ChartSeries, color: string, title: string, priceFormat: PriceFormat): Record<string, unknown> {
  return input.area
    ? {
        lineColor: color,
        topColor: withOpacity(color, "40"),
        bottomColor: withOpacity(color, "05"),
        lineWidth: 2,
        priceFormat,
        priceLineVisible: false,
        title,
      }
    : {
        color,
        lineWidth: 2,
        lineStyle: input.dashed ? LineStyle.Dashed : LineStyle.Solid,
        priceFormat,
        priceLineVisible: false,
        title,
      };
}

/**
 * Puts the drawn series on the chart, reusing the series already there: a series of the same
 * kind in the same place takes the new options and, only when its points are another list,
 * the new points. Replacing a series' data costs far less than removing it and adding a new
 * one; a list it already holds (a fund that has not changed while another arrives) costs
 * nothing. The series keep their drawing order: from the first that cannot be reused on,
 * the old ones go and new ones are added.
 */
function draw(
  chart: IChartApi,
  content: LineChartContent,
  drawn: ChartSeries[],
  colors: string[],
  line2: string,
  percent: boolean,
  bands: number[],
): void {
  const priceFormat = percent ? PERCENT_FORMAT : PRICE_FORMAT;
  const titled = drawn.length > 1;
  const shown = content.shown;
  let keep = 0;
  while (keep < shown.length && keep < drawn.length && shown[keep]!.area === Boolean(drawn[keep]!.area)) keep += 1;
  for (const gone of shown.splice(keep)) chart.removeSeries(gone.api);

  drawn.forEach((input, index) => {
    const options = seriesOptions(input, colors[index]!, titled ? input.name : "", priceFormat);
    let entry = shown[index];
    if (entry) {
      if (!sameOptions(entry.options, options)) {
        entry.api.applyOptions(options);
        entry.options = options;
      }
    } else {
      const api = input.area ? chart.addSeries(AreaSeries, options) : chart.addSeries(LineSeries, options);
      entry = { api, area: Boolean(input.area), options, points: null };
      shown.push(entry);
    }
    if (entry.points !== input.points) {
      entry.points = null;
      entry.api.setData(input.points.map((p) => ({ time: dayTime(p.t), value: p.v })));
      entry.points = input.points;
    }
  });

  const first = shown[0]?.api ?? null;
  const from = content.linesFrom;
  if (!from || from.series !== first || from.bands !== bands || from.color !== line2) {
    // Lines on a series that has been removed went with it.
    const lines = content.lines.splice(0);
    if (from && shown.some((entry) => entry.api === from.series)) for (const line of lines) from.series.removePriceLine(line);
    content.linesFrom = null;
    if (first) {
      for (const band of bands) {
        content.lines.push(
          first.createPriceLine({
            price: band,
            color: line2,
            lineWidth: 1,
            lineStyle: LineStyle.Dotted,
            axisLabelVisible: false,
            title: "",
          }),
        );
      }
      content.linesFrom = { series: first, bands, color: line2 };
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
  // What is on the current chart, for the next content to reuse.
  const content = useRef<LineChartContent>(emptyContent());
  const { container, failed } = useChart(
    (element) => {
      content.current = emptyContent();
      return hasData ? createThemedChart(element, height) : null;
    },
    [hasData, height],
    (chart) => draw(chart, content.current, drawn, drawn.map(seriesColor), themeColor("--line2"), percent, bands),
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
