import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { getSimChart, runSim } from "../../client/simlab";
import type { SimChart, SimRunRequest, SimRunResult } from "../../client/types/SimLab";
import { INITIAL_INPUTS, drawMarketNumber, simRequest } from "./simForm";
import type { SimInputs } from "./simForm";

/** A result on screen with the request that made it: its charts are asked with that request. */
export interface ShownRun {
  id: number;
  request: SimRunRequest;
  result: SimRunResult;
}

export interface SimLab {
  inputs: SimInputs;
  setInputs: (change: Partial<SimInputs>) => void;
  busy: boolean;
  error: string | null;
  shown: ShownRun | null;
  selected: string | null;
  /** The selected stock's chart; null while it loads (or after its request failed). */
  chart: SimChart | null;
  run: () => void;
  newMarket: () => void;
  select: (symbol: string) => void;
}

/**
 * The Sim Lab's state. Only the newest answer of each kind may write: a run answer after a newer
 * run started, or a chart answer for a stock or a run no longer selected, is dropped, as is
 * anything that arrives after the view is gone. The chart of a stock is asked with the inputs of
 * the run on screen, not with what the form holds since.
 */
export function useSimLab(): SimLab {
  const [inputs, setInputState] = useState<SimInputs>(INITIAL_INPUTS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState<ShownRun | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [chart, setChart] = useState<SimChart | null>(null);

  const inputsNow = useRef(inputs);
  inputsNow.current = inputs;
  const shownNow = useRef<ShownRun | null>(null);
  const selectedNow = useRef<string | null>(null);
  const newestRun = useRef(0);
  const newestChart = useRef(0);
  const running = useRef(false);

  const setInputs = useCallback((change: Partial<SimInputs>) => {
    setInputState((old) => {
      const next = { ...old, ...change };
      inputsNow.current = next;
      return next;
    });
  }, []);

  const unselect = () => {
    newestChart.current++;
    selectedNow.current = null;
    setSelected(null);
    setChart(null);
  };

  const start = useCallback((seed?: number) => {
    // A ref, not the state: two presses in one frame both see busy === false.
    if (running.current) return;
    running.current = true;
    const mine = ++newestRun.current;
    const request = simRequest(inputsNow.current, seed);
    setBusy(true);
    setError(null);
    unselect();
    runSim(request).then(
      (result) => {
        if (mine !== newestRun.current) return;
        shownNow.current = { id: mine, request, result };
        setShown(shownNow.current);
        // A stock picked from the old result while this one ran belongs to that result.
        unselect();
      },
      (failure: unknown) => {
        if (mine === newestRun.current) setError(errorMessage(failure));
      },
    ).finally(() => {
      if (mine !== newestRun.current) return;
      running.current = false;
      setBusy(false);
    });
  }, []);

  const run = useCallback(() => start(), [start]);

  const newMarket = useCallback(() => {
    if (running.current) return;
    const seed = drawMarketNumber();
    setInputs({ seed: String(seed) });
    start(seed);
  }, [setInputs, start]);

  const select = useCallback((symbol: string) => {
    if (symbol === selectedNow.current) return;
    selectedNow.current = symbol;
    setSelected(symbol);
    const on = shownNow.current;
    if (!on) return;
    setChart(null);
    setError(null);
    const mine = ++newestChart.current;
    getSimChart({ ...on.request, seed: on.result.seed, symbol }).then(
      (answer) => {
        if (mine === newestChart.current && shownNow.current?.id === on.id) setChart(answer);
      },
      (failure: unknown) => {
        if (mine === newestChart.current && shownNow.current?.id === on.id) setError(errorMessage(failure));
      },
    );
  }, []);

  useEffect(() => {
    start();
    return () => {
      // Whatever is still on the wire belongs to a view that is gone.
      newestRun.current++;
      newestChart.current++;
    };
  }, [start]);

  return { inputs, setInputs, busy, error, shown, selected, chart, run, newMarket, select };
}
