import { useLayoutEffect, useState } from "preact/hooks";
import { getHistory } from "../../client/market";
import type { PriceBar } from "../../client/types/PriceHistory";
import { marketIndexes, type Period } from "./marketIndexes";

export type HistoryBars = Record<string, PriceBar[]>;

/**
 * The index funds' bars for a period, asked one after another; the collection so far is
 * published after each fund, so the chart fills in fund by fund. A run that a newer period
 * or leaving the view has replaced publishes nothing more. The first request goes out as the
 * view is laid out, before its first frame is painted.
 */
export function useIndexHistories(period: Period): HistoryBars {
  const [bars, setBars] = useState<HistoryBars>({});
  useLayoutEffect(() => {
    let current = true;
    void (async () => {
      const collected: HistoryBars = {};
      for (const fund of marketIndexes) {
        try {
          const answer = await getHistory(fund.symbol, period);
          if (!current) return;
          if (Array.isArray(answer.bars)) collected[fund.symbol] = answer.bars;
        } catch {
          if (!current) return;
        }
        setBars({ ...collected });
      }
    })();
    return () => {
      current = false;
    };
  }, [period]);
  return bars;
}
