import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { analyzeSymbol } from "../../client/quant";
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import { fake } from "../../testing/fakeChartLibrary";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { FrameContext } from "../frame/useFrame";
import type { Frame } from "../frame/useFrame";
import { CheckStockView } from "./CheckStockView";
import { report } from "./fixtures";

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());
vi.mock("../../client/quant", () => ({ analyzeSymbol: vi.fn() }));
const analyze = vi.mocked(analyzeSymbol);

/** A promise the test settles by hand. */
function pending<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The view in a frame that owns its ticker, as the real one does. */
function renderWithTicker(initial = "AAPL") {
  const setTicker = vi.fn();
  function Host() {
    const [ticker, set] = useState(initial);
    const frame: Frame = {
      me: sampleMe,
      go: vi.fn(),
      open: vi.fn(),
      ticker,
      setTicker: (symbol) => {
        setTicker(symbol);
        set(symbol);
      },
      reloadMe: vi.fn(),
    };
    return (
      <FrameContext.Provider value={frame}>
        <CheckStockView />
      </FrameContext.Provider>
    );
  }
  return { ...render(<Host />), setTicker };
}

/** Lets every answer on the wire land and the renders and effects it causes run. */
const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

const field = () => screen.getByLabelText("Ticker") as HTMLInputElement;
const button = () => screen.getByRole("button", { name: /Analyze|Computing/ }) as HTMLButtonElement;
const closeTile = () => document.querySelector(".kpi .l")?.textContent;

beforeEach(() => {
  fake.reset();
  analyze.mockReset();
});
afterEach(() => act(() => cleanup()));

describe("CheckStockView", () => {
  it("drops the answer for a ticker the user has moved away from, and keeps busy for the current one", async () => {
    const aapl = pending<AnalysisReport>();
    const msft = pending<AnalysisReport>();
    analyze.mockImplementation((symbol) => (symbol === "AAPL" ? aapl.promise : msft.promise));
    renderWithTicker("AAPL");
    expect(button().textContent).toBe("Computing...");
    expect(button().disabled).toBe(true);

    fireEvent.input(field(), { target: { value: "  msft " } });
    fireEvent.submit(field().form!);
    expect(analyze.mock.calls.map((c) => c[0])).toEqual(["AAPL", "MSFT"]);

    aapl.resolve(report("AAPL"));
    await settle();
    // The old ticker's answer neither shows nor ends the busy mark.
    expect(closeTile()).toBeUndefined();
    expect(button().textContent).toBe("Computing...");

    msft.resolve(report("MSFT"));
    await settle();
    expect(closeTile()).toBe("MSFT close");
    expect(button().textContent).toBe("Analyze");
    expect(screen.getByText("2520 daily bars · as of 2026-12-11")).toBeTruthy();
  });

  it("keeps a report on screen while the next computes, clears it on failure, and shows a note alone", async () => {
    const next = pending<AnalysisReport>();
    analyze.mockResolvedValueOnce(report("AAPL")).mockReturnValueOnce(next.promise);
    const { setTicker } = renderWithTicker("AAPL");
    await settle();
    expect(closeTile()).toBe("AAPL close");

    // Blanks do nothing; the same ticker is analysed again without touching the frame.
    fireEvent.input(field(), { target: { value: "   " } });
    fireEvent.submit(field().form!);
    expect(analyze).toHaveBeenCalledTimes(1);
    fireEvent.input(field(), { target: { value: "aapl" } });
    fireEvent.submit(field().form!);
    expect(analyze).toHaveBeenCalledTimes(2);
    expect(setTicker).not.toHaveBeenCalled();
    expect(closeTile()).toBe("AAPL close");

    next.reject(new ApiError(503, "Quant engine unavailable"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Quant engine unavailable");
    expect(closeTile()).toBeUndefined();

    // The cleared report does not come back while the next one computes.
    const third = pending<AnalysisReport>();
    analyze.mockReturnValueOnce(third.promise);
    fireEvent.submit(field().form!);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(closeTile()).toBeUndefined();
    third.resolve({ ok: false, symbol: "AAPL", note: "Too little history for AAPL." });
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Too little history for AAPL.");
    expect(document.querySelector(".kpis")).toBeNull();
  });

  it("lays out a report's optional parts as sent", async () => {
    analyze.mockResolvedValue(
      report("AAPL", {
        core: null,
        probability: { p_up: null, caveat: "c" },
        anomalies: {
          items: Array.from({ length: 9 }, (_, i) => ({ t: `2026-12-0${i + 1}`, kind: "volume", z: i })),
          method: "MAD",
        },
      }),
    );
    const { container } = renderInFrame(<CheckStockView />, { me: { ...sampleMe, plan: "free" } });
    await settle();

    const pUp = Array.from(container.querySelectorAll(".kpi")).find((k) => k.textContent?.startsWith("P(up"));
    expect(pUp?.textContent).toBe("P(up in 21d)n/ahistorical frequency");
    expect(screen.getByRole("heading", { name: "Selmora Core: layered decision" }).querySelector(".chip")).toBeNull();
    expect(screen.getByText("Needs about 275 daily bars of history.")).toBeTruthy();

    // Three of each level in the table, two of each on the chart.
    const levels = screen.getByRole("heading", { name: "Support and resistance" }).parentElement!;
    expect(Array.from(levels.querySelectorAll("tbody tr")).map((r) => r.textContent)).toEqual([
      "Resistance115.00215%",
      "Resistance110.00210%",
      "Resistance105.0025%",
      "Support95.003-5%",
      "Support90.002-10%",
      "Support85.001-15%",
    ]);
    expect(fake.charts[0]?.series[0]?.priceLines.map((l) => [l.title, l.price])).toEqual([
      ["S", 95],
      ["S", 90],
      ["R", 105],
      ["R", 110],
    ]);
    // RSI and MACD draw only the rows where their field is present.
    expect(fake.charts[1]?.series[0]?.data).toHaveLength(2);
    expect(fake.charts[2]?.series.map((s) => s.data.length)).toEqual([3, 2]);

    const signals = screen.getByRole("heading", { name: "Strategy signals on the latest bar" }).nextElementSibling!;
    expect(Array.from(signals.querySelectorAll("tbody tr")).map((r) => Array.from(r.children).map((c) => c.textContent))).toEqual([
      ["EMA trend", "yes", "no", "97.25"],
      ["ts_momentum", "not enough history"],
    ]);
    expect(signals.querySelector("td[colspan='3']")).not.toBeNull();

    const anomalies = screen.getByRole("heading", { name: "Anomalies, last 21 bars" }).nextElementSibling!;
    expect(Array.from(anomalies.querySelectorAll("li")).map((li) => li.textContent)).toEqual(
      [3, 4, 5, 6, 7, 8].map((i) => `2026-12-0${i + 1}: unusual volume (robust z = ${i})`),
    );

    expect(screen.getByText(/^Advanced statistics \(return distribution/).textContent).toMatch(/is part of the Max plan\./);
    expect(screen.getByText("Free plan: core indicators only.")).toBeTruthy();
  });

  it("shows the advanced statistics when the plan includes them", async () => {
    analyze.mockResolvedValue(
      report("AAPL", {
        advanced_included: true,
        distribution: { note: "Too few returns for a histogram." },
        garch: { ok: false, note: "The fit did not converge." },
        hurst: 0.534,
        probability_in_regime: { p_up: 0.61, conditioned_on: "normal volatility" },
      }),
    );
    renderInFrame(<CheckStockView />);
    await settle();
    const terms = Object.fromEntries(
      Array.from(screen.getByRole("heading", { name: "Models" }).parentElement!.querySelectorAll("dt")).map((dt) => [
        dt.textContent,
        dt.nextElementSibling?.textContent,
      ]),
    );
    expect(terms).toEqual({
      "GARCH(1,1) forecast vol (21d)": "The fit did not converge.",
      "Hurst exponent": "0.53 (0.5 = random walk)",
      "Lag-1 autocorrelation": "n/a Ljung-Box p = n/a",
      "Beta vs SPY": "n/a corr n/a",
      "P(up in 21d) in this regime": "61% (regime: normal volatility)",
    });
    expect(screen.getByText("Too few returns for a histogram.")).toBeTruthy();
    expect(screen.queryByText(/is part of the/)).toBeNull();
    expect(screen.queryByText("Free plan: core indicators only.")).toBeNull();
  });
});
