import type { IChartApi } from "lightweight-charts";
import { render, type ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import "../../web/src/styles/app.css";
import { LineChart } from "../../web/src/ui/widgets/charts/LineChart";
import { PriceChart } from "../../web/src/ui/widgets/charts/PriceChart";
import { priceLevels, priceRows, returnSeries, tradeMarks } from "./data";
import { lineReference, priceReference, type ReferenceBuild } from "./reference";

// Builds one chart at a time into #host and times it with the page's own clock.
//
// Preact runs effects after the next frame, and the chart library draws in a
// frame callback (and from its ResizeObserver, should the container's size
// have changed meanwhile). One build is therefore:
//
//   t0 render() | frame | tEffect [chart created, data set] tBuilt
//   | frame: tA, the chart's own frame callback, tB, layout, resize, paint | tPainted
//
// Probe's effect runs before the chart's (siblings flush in tree order) and
// Harness's after it (a parent flushes after its children), so tEffect..tBuilt
// brackets exactly the chart's construction, and a frame callback requested
// in Probe's effect runs before the one the chart requests.

export interface Timing {
  /** Mount to first painted frame, frame waits included. */
  total: number;
  /** Chart created and every series given its data. */
  build: number;
  /** The chart's own frame callback in the first frame. */
  draw: number;
  /** The rest of that frame: style, layout, resize observers, paint. */
  frame: number;
}

type Kind = "price" | "line";

const ROWS = priceRows(2520);
const MARKS = tradeMarks(ROWS);
const LEVELS = priceLevels(ROWS);
const SERIES = returnSeries(2520);
const BANDS = [0];

const REFERENCE: Record<Kind, ReferenceBuild> = { price: priceReference(ROWS), line: lineReference(SERIES) };
const HEIGHT: Record<Kind, number> = { price: 360, line: 260 };

const host = document.getElementById("host")!;

function chart(kind: Kind) {
  return kind === "price" ? (
    <PriceChart rows={ROWS} levels={LEVELS} marks={MARKS} />
  ) : (
    <LineChart series={SERIES} percent bands={BANDS} />
  );
}

function Probe({ onEffect }: { onEffect: () => void }) {
  useEffect(onEffect, []);
  return null;
}

function Harness({ onEffect, onBuilt, children }: { onEffect: () => void; onBuilt: () => void; children: ComponentChildren }) {
  useEffect(onBuilt, []);
  return (
    <>
      <Probe onEffect={onEffect} />
      {children}
    </>
  );
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

// A message task runs once the current frame has been rendered and painted.
function afterFrame(): Promise<number> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve(performance.now());
    };
    channel.port2.postMessage(null);
  });
}

function buildOnce(kind: Kind, label: string): Promise<Timing> {
  return new Promise((resolve, reject) => {
    let tEffect = 0;
    let tA = 0;
    const onEffect = () => {
      tEffect = performance.now();
      requestAnimationFrame(() => {
        tA = performance.now();
      });
    };
    const onBuilt = () => {
      const tBuilt = performance.now();
      if (!host.querySelector(".lw canvas")) {
        reject(new Error(`${kind} chart: no chart was created (${host.textContent ?? ""})`));
        return;
      }
      requestAnimationFrame(() => {
        const tB = performance.now();
        if (tA === 0 || tA > tB) {
          reject(new Error("frame callbacks ran out of order"));
          return;
        }
        void afterFrame().then((tPainted) => {
          performance.mark(`${label}:end`);
          resolve({
            total: tPainted - t0,
            build: tBuilt - tEffect,
            draw: tB - tA,
            frame: tPainted - tB,
          });
        });
      });
    };
    performance.mark(`${label}:start`);
    const t0 = performance.now();
    render(
      <Harness onEffect={onEffect} onBuilt={onBuilt}>
        {chart(kind)}
      </Harness>,
      host,
    );
  });
}

// The same build by the bare library: no effect to wait for, so the frame
// callback requested first runs just before the chart's own.
function buildReference(kind: Kind, label: string): Promise<{ timing: Timing; chart: IChartApi }> {
  return new Promise((resolve) => {
    let tA = 0;
    performance.mark(`${label}:start`);
    const t0 = performance.now();
    requestAnimationFrame(() => {
      tA = performance.now();
    });
    const container = document.createElement("div");
    container.className = "lw";
    container.style.height = `${HEIGHT[kind]}px`;
    host.append(container);
    const chart = REFERENCE[kind](container);
    const tBuilt = performance.now();
    requestAnimationFrame(() => {
      const tB = performance.now();
      void afterFrame().then((tPainted) => {
        performance.mark(`${label}:end`);
        resolve({ timing: { total: tPainted - t0, build: tBuilt - t0, draw: tB - tA, frame: tPainted - tB }, chart });
      });
    });
  });
}

async function settle(): Promise<void> {
  await frame();
  await frame();
  (globalThis as { gc?: () => void }).gc?.();
  await frame();
}

// Widget and reference builds alternate, so a change in the machine's load
// falls on both alike and their ratio stays meaningful.
async function run(kind: Kind, warmup: number, repeats: number): Promise<{ widget: Timing[]; reference: Timing[] }> {
  const widget: Timing[] = [];
  const reference: Timing[] = [];
  for (let i = 0; i < warmup + repeats; i++) {
    // The runner finds these marks in a trace to add up main-thread CPU time.
    const n = i < warmup ? "warmup" : String(i - warmup);
    await settle();
    const timing = await buildOnce(kind, `bench:${kind}:${n}`);
    render(null, host);
    await settle();
    const bare = await buildReference(kind, `bench:${kind}-reference:${n}`);
    bare.chart.remove();
    host.replaceChildren();
    if (i >= warmup) {
      widget.push(timing);
      reference.push(bare.timing);
    }
  }
  return { widget, reference };
}

/** Leaves both charts on screen, for a look at what the builds draw. */
async function show(): Promise<void> {
  render(
    <>
      {chart("price")}
      {chart("line")}
    </>,
    host,
  );
  await settle();
}

(window as unknown as { selmoraBench: unknown }).selmoraBench = {
  run,
  show,
  inputs: { rows: ROWS.length, marks: MARKS.length, levels: LEVELS.length, series: SERIES.map((s) => s.points.length) },
};
document.body.dataset.ready = "1";
