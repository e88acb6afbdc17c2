import {
  CandlestickSeries,
  createSeriesMarkers,
  HistogramSeries,
  LineSeries,
  LineStyle,
  type IChartApi,
  type SeriesMarker,
  type Time,
} from "lightweight-charts";
import type { ChartRow } from "./ChartRow";
import type { PriceLevel } from "./PriceLevel";
import type { TradeMark } from "./TradeMark";
import { createThemedChart } from "./createThemedChart";
import { themeColor } from "./themeColor";
import { useChart } from "./useChart";
import { withOpacity } from "./withOpacity";

type Overlay = "sma20" | "sma50" | "sma200" | "bbu" | "bbl";

const OVERLAYS: ReadonlyArray<{ field: Overlay; token: string; style: LineStyle }> = [
  { field: "sma20", token: "--c1", style: LineStyle.Solid },
  { field: "sma50", token: "--c2", style: LineStyle.Solid },
  { field: "sma200", token: "--c3", style: LineStyle.Solid },
  { field: "bbu", token: "--faint", style: LineStyle.Dotted },
  { field: "bbl", token: "--faint", style: LineStyle.Dotted },
];

// Shared defaults: a fresh [] per render would count as a changed input and rebuild the chart.
const NO_LEVELS: PriceLevel[] = [];
const NO_MARKS: TradeMark[] = [];

const LABEL = "Price chart with moving averages, Bollinger Bands and volume";

export interface PriceChartProps {
  rows: ChartRow[];
  height?: number;
  levels?: PriceLevel[];
  marks?: TradeMark[];
}

function draw(chart: IChartApi, rows: ChartRow[], levels: PriceLevel[], marks: TradeMark[]): void {
  const good = themeColor("--good");
  const bad = themeColor("--bad");

  const candles = chart.addSeries(CandlestickSeries, {
    upColor: good,
    downColor: bad,
    borderVisible: false,
    wickUpColor: good,
    wickDownColor: bad,
  });
  const candleData = [];
  for (const r of rows) {
    if (r.o === null || r.c === null) continue;
    candleData.push({ time: r.t as Time, open: r.o, high: r.h ?? Math.max(r.o, r.c), low: r.l ?? Math.min(r.o, r.c), close: r.c });
  }
  candles.setData(candleData);

  for (const overlay of OVERLAYS) {
    const line = chart.addSeries(LineSeries, {
      color: themeColor(overlay.token),
      lineWidth: 1,
      lineStyle: overlay.style,
      priceLineVisible: false,
      lastValueVisible: false,
      crosshairMarkerVisible: false,
    });
    const data = [];
    for (const r of rows) {
      const value = r[overlay.field];
      if (value !== null && value !== undefined) data.push({ time: r.t as Time, value });
    }
    line.setData(data);
  }

  if (marks.length > 0) {
    const sorted = [...marks].sort((a, b) => (a.t < b.t ? -1 : a.t > b.t ? 1 : 0));
    const markers: SeriesMarker<Time>[] = sorted.map((m) =>
      m.side === "buy"
        ? { time: m.t as Time, position: "belowBar", color: good, shape: "arrowUp", text: m.text || "B" }
        : { time: m.t as Time, position: "aboveBar", color: bad, shape: "arrowDown", text: m.text || "S" },
    );
    createSeriesMarkers(candles, markers);
  }

  for (const level of levels) {
    const support = level.kind === "support";
    candles.createPriceLine({
      price: level.price,
      color: support ? good : bad,
      lineWidth: 1,
      lineStyle: LineStyle.Dashed,
      axisLabelVisible: true,
      title: support ? "S" : "R",
    });
  }

  const volume = chart.addSeries(HistogramSeries, {
    priceFormat: { type: "volume" },
    priceScaleId: "vol",
    priceLineVisible: false,
    lastValueVisible: false,
  });
  chart.priceScale("vol").applyOptions({ scaleMargins: { top: 0.85, bottom: 0 } });
  const rising = withOpacity(good, "55");
  const falling = withOpacity(bad, "55");
  const bars = [];
  for (const r of rows) {
    if (r.v === null) continue;
    bars.push({ time: r.t as Time, value: r.v, color: (r.c ?? 0) >= (r.o ?? 0) ? rising : falling });
  }
  volume.setData(bars);

  chart.timeScale().fitContent();
}

/** Daily candles with moving averages, Bollinger Bands, volume, levels and trade marks. */
export function PriceChart({ rows, height = 360, levels = NO_LEVELS, marks = NO_MARKS }: PriceChartProps) {
  const drawable = rows.length >= 2;
  const { container, failed } = useChart(
    (element) => {
      if (!drawable) return null;
      const chart = createThemedChart(element, height);
      try {
        draw(chart, rows, levels, marks);
      } catch (error) {
        chart.remove();
        throw error;
      }
      return chart;
    },
    [rows, height, levels, marks],
  );
  if (!drawable) return <p class="muted">No chart data.</p>;
  return (
    <>
      <div class="lw" ref={container} role="figure" aria-label={LABEL} style={{ height: failed ? "0px" : `${height}px` }} />
      {failed && <p class="muted">This chart could not be drawn.</p>}
    </>
  );
}
