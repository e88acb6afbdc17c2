import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChartRow } from "./ChartRow";
import { fake } from "../../../testing/fakeChartLibrary";
import { PriceChart } from "./PriceChart";

vi.mock("lightweight-charts", async () => (await import("../../../testing/fakeChartLibrary")).fakeLibrary());

const TOKENS: Record<string, string> = {
  "--good": "#34d399",
  "--bad": "#fb7185",
  "--c1": "#38bdf8",
  "--c2": "#f5c062",
  "--c3": "#a78bfa",
  "--faint": "#5d6a85",
  "--muted": "#8e9bb4",
  "--grid": "#0e1526",
  "--line2": "#243150",
};

function row(t: string, fields: Partial<ChartRow> = {}): ChartRow {
  return { t, o: 10, h: 12, l: 9, c: 11, v: 1000, sma20: 10.5, sma50: null, sma200: null, bbu: 12, bbl: 9, ...fields };
}

beforeEach(() => {
  fake.reset();
  for (const [token, value] of Object.entries(TOKENS)) document.documentElement.style.setProperty(token, value);
});
afterEach(() => act(() => cleanup()));

describe("PriceChart", () => {
  it.each([[[]], [[row("2024-01-02")]]])("with %j shows the empty text and builds no chart", (rows) => {
    const { container } = render(<PriceChart rows={rows} />);
    expect(container.textContent).toBe("No chart data.");
    expect(container.querySelector(".lw")).toBeNull();
    expect(fake.charts).toHaveLength(0);
  });

  it("draws candles, overlays, marks, levels and volume from the rows", () => {
    const rows = [
      row("2024-01-02", { o: null, c: null, sma20: null }), // no candle; volume in the good colour (0 ≥ 0)
      row("2024-01-03", { o: 11, c: 10, sma50: 10.2 }), // falling
      row("2024-01-04", { o: 10, c: 10, v: null }), // flat, no volume
    ];
    const { container } = render(
      <PriceChart
        rows={rows}
        height={300}
        levels={[
          { price: 9, kind: "support" },
          { price: 13, kind: "resistance" },
          { price: 14, kind: "pivot" },
        ]}
        marks={[
          { t: "2024-01-04", side: "sell" },
          { t: "2024-01-02", side: "buy", text: "in" },
          { t: "2024-01-03", side: "buy" },
          { t: "2024-01-03", side: "short" },
        ]}
      />,
    );

    const box = container.querySelector(".lw") as HTMLElement;
    expect(box.getAttribute("role")).toBe("figure");
    expect(box.getAttribute("aria-label")).toBe("Price chart with moving averages, Bollinger Bands and volume");
    expect(box.style.height).toBe("300px");

    expect(fake.charts).toHaveLength(1);
    const chart = fake.charts[0]!;
    expect(chart.container).toBe(box);
    expect(chart.options).toMatchObject({
      height: 300,
      layout: { background: { color: "transparent" }, textColor: "#8e9bb4", fontSize: 11 },
      grid: { vertLines: { color: "#0e1526" }, horzLines: { color: "#0e1526" } },
      crosshair: { vertLine: { color: "#243150", style: 2 }, horzLine: { color: "#243150", style: 2 } },
    });

    const [candles, sma20, sma50, sma200, bbu, bbl, volume, ...rest] = chart.series;
    expect(rest).toHaveLength(0);
    expect(candles!.kind).toBe("Candlestick");
    expect(candles!.options).toMatchObject({ upColor: "#34d399", downColor: "#fb7185", borderVisible: false });
    expect(candles!.data).toEqual([
      { time: "2024-01-03", open: 11, high: 12, low: 9, close: 10 },
      { time: "2024-01-04", open: 10, high: 12, low: 9, close: 10 },
    ]);

    const overlays = [sma20!, sma50!, sma200!, bbu!, bbl!];
    expect(overlays.map((s) => [s.kind, s.options.color, s.options.lineStyle, s.options.lineWidth])).toEqual([
      ["Line", "#38bdf8", 0, 1],
      ["Line", "#f5c062", 0, 1],
      ["Line", "#a78bfa", 0, 1],
      ["Line", "#5d6a85", 1, 1],
      ["Line", "#5d6a85", 1, 1],
    ]);
    for (const s of overlays) {
      expect(s.options).toMatchObject({ priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: false });
    }
    expect(sma20!.data).toEqual([
      { time: "2024-01-03", value: 10.5 },
      { time: "2024-01-04", value: 10.5 },
    ]);
    expect(sma50!.data).toEqual([{ time: "2024-01-03", value: 10.2 }]);
    expect(sma200!.data).toEqual([]);

    expect(candles!.markers).toEqual([
      { time: "2024-01-02", position: "belowBar", color: "#34d399", shape: "arrowUp", text: "in" },
      { time: "2024-01-03", position: "belowBar", color: "#34d399", shape: "arrowUp", text: "B" },
      { time: "2024-01-03", position: "aboveBar", color: "#fb7185", shape: "arrowDown", text: "S" },
      { time: "2024-01-04", position: "aboveBar", color: "#fb7185", shape: "arrowDown", text: "S" },
    ]);

    expect(candles!.priceLines.map((l) => [l.price, l.color, l.title, l.lineStyle, l.axisLabelVisible])).toEqual([
      [9, "#34d399", "S", 2, true],
      [13, "#fb7185", "R", 2, true],
      [14, "#fb7185", "R", 2, true],
    ]);

    expect(volume!.kind).toBe("Histogram");
    expect(volume!.options).toMatchObject({
      priceFormat: { type: "volume" },
      priceScaleId: "vol",
      priceLineVisible: false,
      lastValueVisible: false,
    });
    expect(chart.scales.vol).toEqual({ scaleMargins: { top: 0.85, bottom: 0 } });
    expect(volume!.data).toEqual([
      { time: "2024-01-02", value: 1000, color: "#34d39955" },
      { time: "2024-01-03", value: 1000, color: "#fb718555" },
    ]);
    expect(chart.fitted).toBe(1);
  });

  it("without any opens still draws the overlays and the volume, and sets no markers when there are none", () => {
    const rows = [row("2024-01-02", { o: null }), row("2024-01-03", { o: null })];
    render(<PriceChart rows={rows} />);
    const chart = fake.charts[0]!;
    expect(chart.options.height).toBe(360);
    expect(chart.series[0]!.data).toEqual([]);
    expect(chart.series[1]!.data).toHaveLength(2);
    expect(chart.series[6]!.data).toHaveLength(2);
    expect(chart.series[0]!.markers).toBeNull();
    expect(chart.series[0]!.priceLines).toEqual([]);
  });

  it("rebuilds when an input changes and destroys each chart exactly once", () => {
    const rows = [row("2024-01-02"), row("2024-01-03")];
    const view = render(<PriceChart rows={rows} />);
    view.rerender(<PriceChart rows={rows} />); // same inputs, default levels and marks: no rebuild
    expect(fake.charts).toHaveLength(1);

    view.rerender(<PriceChart rows={rows} height={200} />);
    expect(fake.charts).toHaveLength(2);
    expect(fake.charts[0]!.removed).toBe(1);

    view.rerender(<PriceChart rows={[...rows, row("2024-01-04")]} height={200} />);
    expect(fake.charts).toHaveLength(3);
    expect(fake.charts[1]!.removed).toBe(1);

    view.rerender(<PriceChart rows={[]} height={200} />); // back to the empty text
    expect(fake.charts[2]!.removed).toBe(1);
    expect(view.container.textContent).toBe("No chart data.");

    view.rerender(<PriceChart rows={rows} />);
    act(() => view.unmount());
    expect(fake.charts.map((c) => c.removed)).toEqual([1, 1, 1, 1]);
  });

  it("rebuilds in the new colours when the theme switches", async () => {
    render(<PriceChart rows={[row("2024-01-02"), row("2024-01-03")]} />);
    await act(async () => {
      document.documentElement.style.setProperty("--good", "#0b8a5a");
      document.documentElement.setAttribute("data-theme", "light");
      await Promise.resolve();
    });
    expect(fake.charts).toHaveLength(2);
    expect(fake.charts[0]!.removed).toBe(1);
    expect(fake.charts[1]!.series[0]!.options.upColor).toBe("#0b8a5a");
    document.documentElement.removeAttribute("data-theme");
  });

  it("reports data the library refuses in place and releases the half-built chart once", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.failNextSetData = true;
    const view = render(<PriceChart rows={[row("2024-01-03"), row("2024-01-02")]} />);
    expect(view.container.textContent).toBe("This chart could not be drawn.");
    act(() => view.unmount());
    expect(fake.charts[0]!.removed).toBe(1);
    warn.mockRestore();
  });
});
