import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { histogramBars } from "./histogramBars";
import { ReturnsHistogram } from "./ReturnsHistogram";

afterEach(() => act(() => cleanup()));

describe("histogramBars", () => {
  it.each([
    {
      case: "scaled to the tallest bin",
      counts: [1, 4, 2, 0],
      edges: [-0.02, -0.01, 0, 0.01, 0.02],
      bars: [
        { x: 1, y: 112.5, width: 158, height: 37.5, gain: false },
        { x: 161, y: 0, width: 158, height: 150, gain: false },
        { x: 321, y: 75, width: 158, height: 75, gain: true },
        { x: 481, y: 150, width: 158, height: 0, gain: true },
      ],
    },
    {
      case: "all zero: flat bars, top at least 1",
      counts: [0, 0],
      edges: [-0.01, 0, 0.01],
      bars: [
        { x: 1, y: 150, width: 318, height: 0, gain: false },
        { x: 321, y: 150, width: 318, height: 0, gain: true },
      ],
    },
    {
      case: "a bin centred on zero is a gain",
      counts: [3],
      edges: [-0.01, 0.01],
      bars: [{ x: 1, y: 0, width: 638, height: 150, gain: true }],
    },
    { case: "no bins", counts: [], edges: [0], bars: [] },
  ])("$case", ({ counts, edges, bars }) => {
    expect(histogramBars(counts, edges)).toEqual(bars);
  });
});

describe("ReturnsHistogram", () => {
  it("draws coloured bars on the baseline and labels both ends", () => {
    const { container } = render(<ReturnsHistogram counts={[2, 1]} edges={[-0.0345, 0, 0.05]} />);
    const svg = container.querySelector("svg.chart")!;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Histogram of daily returns");
    expect(svg.getAttribute("height")).toBe("170");
    const rects = [...svg.querySelectorAll("rect")];
    expect(rects.map((r) => [r.getAttribute("height"), r.style.fill, r.getAttribute("opacity")])).toEqual([
      ["150", "var(--bad)", "0.75"],
      ["75", "var(--good)", "0.75"],
    ]);
    const labels = [...svg.querySelectorAll("text.axis")].map((t) => [t.getAttribute("text-anchor"), t.textContent]);
    expect(labels).toEqual([
      ["start", "-3.5%"],
      ["end", "5.0%"],
      ["middle", "daily return"],
    ]);
  });
});
