import { useCallback, useLayoutEffect, useState } from "preact/hooks";
import { getHistory } from "../../client/market";
import type { PriceBar } from "../../client/types/PriceHistory";
import { marketIndexes, type Period } from "./marketIndexes";

export type HistoryBars = Record<string, PriceBar[]>;

export interface IndexHistories {
  bars: HistoryBars;
  /** The failure of the last fund that could not be read in this run, if any. */
  error: unknown;
  /** True while a run is still asking. */
  loading: boolean;
  /** Asks again for the funds of this period. */
  retry: () => void;
}

/**
 * The index funds' bars for a period, asked one after another; the collection so far is
 * published after each fund, so the chart fills in fund by fund. A run that a newer period,
 * a retry or leaving the view has replaced publishes nothing more. The first request goes
 * out as the view is laid out, before its first frame is painted.
 */
export function useIndexHistories(period: Period): IndexHistories {
  const [state, setState] = useState<Omit<IndexHistories, "retry">>({ bars: {}, error: undefined, loading: true });
  const [round, setRound] = useState(0);
  useLayoutEffect(() => {
    let current = true;
    setState((s) => ({ ...s, loading: true }));
    void (async () => {
      const collected: HistoryBars = {};
      let error: unknown = undefined;
      for (const fund of marketIndexes) {
        try {
          const answer = await getHistory(fund.symbol, period);
          if (!current) return;
          if (Array.isArray(answer.bars)) collected[fund.symbol] = answer.bars;
        } catch (failure) {
          if (!current) return;
          error = failure;
        }
        setState({ bars: { ...collected }, error, loading: true });
      }
      setState({ bars: collected, error, loading: false });
    })();
    return () => {
      current = false;
    };
  }, [period, round]);
  const retry = useCallback(() => setRound((r) => r + 1), []);
  return { ...state, retry };
}
