// A recording stand-in for the chart library, for tests of what the chart
// widgets ask it to draw. Import it from a vi.mock factory.
import { vi } from "vitest";

export interface FakeSeries {
  kind: string;
  options: Record<string, unknown>;
  data: unknown[];
  priceLines: Record<string, unknown>[];
  markers: unknown[] | null;
  /** How many times its data was set. */
  sets: number;
  setData: (data: unknown[]) => void;
  applyOptions: (options: Record<string, unknown>) => void;
  createPriceLine: (options: Record<string, unknown>) => Record<string, unknown>;
  removePriceLine: (line: Record<string, unknown>) => void;
}

export interface FakeChart {
  container: HTMLElement;
  options: Record<string, unknown>;
  series: FakeSeries[];
  scales: Record<string, Record<string, unknown>>;
  fitted: number;
  removed: number;
}

export const fake = {
  charts: [] as FakeChart[],
  /** Makes the next setData call throw, as the library does on data it refuses. */
  failNextSetData: false,
  reset() {
    this.charts.length = 0;
    this.failNextSetData = false;
  },
};

export function fakeLibrary() {
  return {
    CandlestickSeries: "Candlestick",
    LineSeries: "Line",
    AreaSeries: "Area",
    HistogramSeries: "Histogram",
    LineStyle: { Solid: 0, Dotted: 1, Dashed: 2, LargeDashed: 3, SparseDotted: 4 },
    ColorType: { Solid: "solid", VerticalGradient: "gradient" },
    TickMarkType: { Year: 0, Month: 1, DayOfMonth: 2, Time: 3, TimeWithSeconds: 4 },
    createChart: vi.fn((container: HTMLElement, options: Record<string, unknown>) => {
      const chart: FakeChart = { container, options, series: [], scales: {}, fitted: 0, removed: 0 };
      fake.charts.push(chart);
      return {
        addSeries(kind: string, seriesOptions: Record<string, unknown>) {
          const series: FakeSeries = {
            kind,
            options: seriesOptions,
            data: [],
            priceLines: [],
            markers: null,
            sets: 0,
            setData(data) {
              if (fake.failNextSetData) {
                fake.failNextSetData = false;
                throw new Error("data must be asc ordered by time");
              }
              series.data = data;
              series.sets += 1;
            },
            applyOptions(changed) {
              series.options = { ...series.options, ...changed };
            },
            createPriceLine(lineOptions) {
              const line = { ...lineOptions };
              series.priceLines.push(line);
              return line;
            },
            removePriceLine(line) {
              series.priceLines = series.priceLines.filter((l) => l !== line);
            },
          };
          chart.series.push(series);
          return series;
        },
        removeSeries(gone: FakeSeries) {
          chart.series = chart.series.filter((s) => s !== gone);
        },
        priceScale(id: string) {
          return {
            applyOptions(scaleOptions: Record<string, unknown>) {
              chart.scales[id] = { ...chart.scales[id], ...scaleOptions };
            },
          };
        },
        timeScale() {
          return {
            fitContent() {
              chart.fitted += 1;
            },
          };
        },
        remove() {
          chart.removed += 1;
        },
      };
    }),
    createSeriesMarkers: vi.fn((series: FakeSeries, markers: unknown[]) => {
      series.markers = markers;
    }),
  };
}
