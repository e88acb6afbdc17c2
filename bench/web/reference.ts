import {
  AreaSeries,
  CandlestickSeries,
  createChart,
  HistogramSeries,
  LineSeries,
  LineStyle,
  type IChartApi,
  type Time,
} from "lightweight-charts";
import type { ChartRow } from "../../web/src/ui/widgets/charts/ChartRow";
import type { ChartSeries } from "../../web/src/ui/widgets/charts/ChartSeries";

// The floor the widgets are compared with: the chart library alone drawing the
// same series, its data already in the library's shape, no theme, no Preact.
// A build of the widget costs this plus whatever the widget adds.

export type ReferenceBuild = (container: HTMLElement) => IChartApi;

const present = (v: number | null | undefined): v is number => v !== null && v !== undefined;

export function priceReference(rows: ChartRow[]): ReferenceBuild {
  const candles = rows
    .filter((r) => present(r.o) && present(r.c))
    .map((r) => ({ time: r.t as Time, open: r.o!, high: r.h!, low: r.l!, close: r.c! }));
  const lines = (["sma20", "sma50", "sma200", "bbu", "bbl"] as const).map((field) =>
    rows.filter((r) => present(r[field])).map((r) => ({ time: r.t as Time, value: r[field]! })),
  );
  const volume = rows
    .filter((r) => present(r.v))
    .map((r) => ({ time: r.t as Time, value: r.v!, color: (r.c ?? 0) >= (r.o ?? 0) ? "#26a69a55" : "#ef535055" }));
  return (container) => {
    const chart = createChart(container, { height: 360, autoSize: true });
    chart.addSeries(CandlestickSeries).setData(candles);
    for (const data of lines) {
      chart.addSeries(LineSeries, { lineWidth: 1, priceLineVisible: false, lastValueVisible: false }).setData(data);
    }
    chart.addSeries(HistogramSeries, { priceFormat: { type: "volume" }, priceScaleId: "vol" }).setData(volume);
    chart.priceScale("vol").applyOptions({ scaleMargins: { top: 0.85, bottom: 0 } });
    chart.timeScale().fitContent();
    return chart;
  };
}

export function lineReference(series: ChartSeries[]): ReferenceBuild {
  const data = series.map((s) => s.points.map((p) => ({ time: p.t as Time, value: p.v })));
  return (container) => {
    const chart = createChart(container, { height: 260, autoSize: true });
    data.forEach((points, i) => {
      const series =
        i === 0
          ? chart.addSeries(AreaSeries, { lineWidth: 2 })
          : chart.addSeries(LineSeries, { lineWidth: 2, lineStyle: i === 1 ? LineStyle.Dashed : LineStyle.Solid });
      series.setData(points);
    });
    chart.timeScale().fitContent();
    return chart;
  };
}
