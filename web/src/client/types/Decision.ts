import type { CoreAnalysis } from "./CoreAnalysis";

/** One evaluation the bot made: what it saw, proposed, what the risk engine said and the order. */
export interface Decision {
  id: string | number;
  ts: string;
  symbol: string;
  /** "enter", "exit", "skip" or another word of the service. */
  action: string;
  proposal: {
    /** Absent or empty when nothing was proposed. */
    side?: string | null;
    qty?: number;
    price?: number | string | null;
    stop?: number | null;
  };
  risk: {
    /** Absent when the risk engine had nothing to decide. */
    approved?: boolean | null;
    reasons?: string[];
    note?: string;
  };
  order_state?: string | null;
  order_id?: string | number | null;
  mode: string;
  /** Named input values; `reasoning` holds the layered analysis when one was recorded. */
  inputs: Record<string, unknown> & { reasoning?: CoreAnalysis };
}
