import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChartSeries } from "./ChartSeries";
import { fake } from "../../../testing/fakeChartLibrary";
import { LineChart } from "./LineChart";

// The chart is handed each day as seconds at its UTC midnight.
const day = (text: string) => Date.parse(`${text}T00:00:00Z`) / 1000;

vi.mock("lightweight-charts", async () => (await import("../../../testing/fakeChartLibrary")).fakeLibrary());

const TOKENS: Record<string, string> = {
  "--c1": "#38bdf8",
  "--c2": "#f5c062",
  "--c3": "#a78bfa",
  "--c4": "#34d399",
  "--c5": "#22d3ee",
  "--c6": "#fb923c",
  "--c7": "#8e9bb4",
  "--bad": "#fb7185",
  "--line2": "#243150",
};

function series(name: string, length: number, extra: Partial<ChartSeries> = {}): ChartSeries {
  const points = Array.from({ length }, (_, i) => ({ t: `2024-01-${String(i + 2).padStart(2, "0")}`, v: i / 10 }));
  return { name, points, ...extra };
}

beforeEach(() => {
  fake.reset();
  for (const [token, value] of Object.entries(TOKENS)) document.documentElement.style.setProperty(token, value);
});
afterEach(() => act(() => cleanup()));

describe("LineChart", () => {
  it("drops short series; palette, titles, label and bands follow the drawn ones", () => {
    const { container } = render(
      <LineChart series={[series("Bot", 1), series("Equity", 3), series("SPY", 2)]} bands={[0, 0.1]} />,
    );
    const box = container.querySelector(".lw") as HTMLElement;
    expect(box.getAttribute("role")).toBe("figure");
    expect(box.getAttribute("aria-label")).toBe("Chart: Equity, SPY");
    expect(box.style.height).toBe("260px");

    const [equity, spy, ...rest] = fake.charts[0]!.series;
    expect(rest).toHaveLength(0);
    expect([equity!.options.color, equity!.options.title]).toEqual(["#38bdf8", "Equity"]);
    expect([spy!.options.color, spy!.options.title]).toEqual(["#f5c062", "SPY"]);
    expect(equity!.data).toEqual([
      { time: day("2024-01-02"), value: 0 },
      { time: day("2024-01-03"), value: 0.1 },
      { time: day("2024-01-04"), value: 0.2 },
    ]);
    expect(equity!.priceLines).toEqual([
      { price: 0, color: "#243150", lineWidth: 1, lineStyle: 1, axisLabelVisible: false, title: "" },
      { price: 0.1, color: "#243150", lineWidth: 1, lineStyle: 1, axisLabelVisible: false, title: "" },
    ]);
    expect(spy!.priceLines).toEqual([]);
    expect(fake.charts[0]!.fitted).toBe(1);
  });

  it("gives a lone drawn series no title", () => {
    render(<LineChart series={[series("Equity", 2), series("Cash", 0)]} />);
    const [only] = fake.charts[0]!.series;
    expect(only!.options.title).toBe("");
    expect(only!.options.lastValueVisible).not.toBe(false);
  });

  it("cycles the seven palette colours by drawn index", () => {
    render(<LineChart series={Array.from({ length: 9 }, (_, i) => series(`s${i}`, 2))} />);
    expect(fake.charts[0]!.series.map((s) => s.options.color)).toEqual([
      "#38bdf8", "#f5c062", "#a78bfa", "#34d399", "#22d3ee", "#fb923c", "#8e9bb4", "#38bdf8", "#f5c062",
    ]);
  });

  it.each<[string, Partial<ChartSeries>, Record<string, unknown>]>([
    ["a theme token", { color: "--bad" }, { color: "#fb7185", lineStyle: 0 }],
    ["a literal colour", { color: "#123456" }, { color: "#123456" }],
    ["a dashed line", { dashed: true }, { lineStyle: 2, lineWidth: 2, priceLineVisible: false }],
    [
      "an area (dashed ignored)",
      { area: true, dashed: true, color: "--bad" },
      { lineColor: "#fb7185", topColor: "#fb718540", bottomColor: "#fb718505", lineWidth: 2, priceLineVisible: false },
    ],
  ])("draws %s", (_case, extra, expected) => {
    render(<LineChart series={[series("Equity", 2, extra)]} />);
    const [drawn] = fake.charts[0]!.series;
    expect(drawn!.kind).toBe(extra.area ? "Area" : "Line");
    expect(drawn!.options).toMatchObject(expected);
    if (extra.area) expect(drawn!.options).not.toHaveProperty("lineStyle");
  });

  it.each([
    [false, 1234.5, { type: "price", precision: 2, minMove: 0.01 }, null],
    [true, 0.1234, { type: "custom", minMove: 0.0001 }, "12.3%"],
    [true, -0.05, { type: "custom", minMove: 0.0001 }, "-5.0%"],
  ])("percent=%s formats %s", (percent, value, format, text) => {
    render(<LineChart series={[series("Drawdown", 2)]} percent={percent} />);
    const priceFormat = fake.charts[0]!.series[0]!.options.priceFormat as { formatter?: (v: number) => string };
    expect(priceFormat).toMatchObject(format);
    if (text !== null) expect(priceFormat.formatter!(value)).toBe(text);
  });

  it.each([[[]], [[series("Equity", 1), series("SPY", 0)]]])(
    "shows the waiting text and builds nothing for %j",
    (input) => {
      const { container } = render(<LineChart series={input} />);
      expect(container.textContent).toBe("Not enough data points to draw a chart yet.");
      expect(fake.charts).toHaveLength(0);
    },
  );

  it("replaces the content of one chart on new series, units or bands; a new height builds a new chart", () => {
    const input = [series("Equity", 2)];
    const view = render(<LineChart series={input} />);
    view.rerender(<LineChart series={input} />);
    view.rerender(<LineChart series={input} percent />);
    view.rerender(<LineChart series={input} percent bands={[0]} />);
    view.rerender(<LineChart series={[series("Equity", 3), series("SPY", 3)]} percent bands={[0]} />);
    expect(fake.charts).toHaveLength(1);
    const [chart] = fake.charts;
    expect(chart!.series.map((s) => [s.options.title, s.data.length, s.priceLines.length])).toEqual([
      ["Equity", 3, 1],
      ["SPY", 3, 0],
    ]);
    expect(chart!.fitted).toBe(4);

    view.rerender(<LineChart series={[series("Equity", 3)]} percent bands={[0]} height={120} />);
    expect(fake.charts).toHaveLength(2);
    expect(fake.charts[1]!.series.map((s) => s.options.title)).toEqual([""]);
    view.rerender(<LineChart series={[]} height={120} />);
    view.rerender(<LineChart series={[series("Equity", 2)]} height={120} />);
    expect(fake.charts).toHaveLength(3);
    act(() => view.unmount());
    expect(fake.charts.map((c) => c.removed)).toEqual([1, 1, 1]);
  });

  it("reuses the series on the chart: a list it holds is not set again, a new kind replaces from there on", () => {
    const equity = series("Equity", 3);
    const spy = series("SPY", 3, { dashed: true });
    const view = render(<LineChart series={[equity]} bands={[0]} />);
    const [first] = fake.charts[0]!.series;
    view.rerender(<LineChart series={[equity, spy]} bands={[0]} />);
    const chart = fake.charts[0]!;
    expect(chart.series[0]).toBe(first);
    // The lone series gains its title once a second one is drawn; its points are not sent again.
    expect(chart.series.map((s) => [s.options.title, s.sets, s.priceLines.length])).toEqual([
      ["Equity", 1, 1],
      ["SPY", 1, 0],
    ]);

    const drawdown = series("Drawdown", 4, { area: true });
    view.rerender(<LineChart series={[{ ...equity, points: [...equity.points] }, drawdown]} bands={[0.5]} />);
    expect(chart.series[0]).toBe(first);
    expect(chart.series[1]!.kind).toBe("Area");
    expect(chart.series.map((s) => [s.options.title, s.data.length, s.sets])).toEqual([
      ["Equity", 3, 2],
      ["Drawdown", 4, 1],
    ]);
    expect(first!.priceLines.map((l) => l.price)).toEqual([0.5]);

    // An area first: every series is new, and the bands move to it.
    view.rerender(<LineChart series={[drawdown, equity]} bands={[0.5]} />);
    expect(chart.series.map((s) => [s.kind, s.options.title, s.priceLines.length])).toEqual([
      ["Area", "Drawdown", 1],
      ["Line", "Equity", 0],
    ]);
    expect(chart.series).not.toContain(first);
    expect(fake.charts).toHaveLength(1);
  });

  it("keeps the chart after data it refuses and draws the next good content on it", () => {
    const view = render(<LineChart series={[series("Equity", 2)]} />);
    fake.failNextSetData = true;
    view.rerender(<LineChart series={[series("Equity", 3)]} />);
    expect(view.container.textContent).toContain("This chart could not be drawn.");
    view.rerender(<LineChart series={[series("Equity", 4)]} />);
    expect(view.container.textContent).not.toContain("could not be drawn");
    expect(fake.charts).toHaveLength(1);
    expect(fake.charts[0]!.series.map((s) => s.data.length)).toEqual([4]);
  });
});
