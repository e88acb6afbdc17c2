/** One step of the bot's explanation of a proposed trade. */
export interface ReasoningStep {
  title: string;
  text: string;
}

/** A trade a strategy that asks first is waiting to have answered. */
export interface ApprovalRequest {
  id: string | number;
  /** "buy"; any other word is a sale. */
  side: string;
  qty: number;
  symbol: string;
  /** Approximate price per share. */
  price?: number | null;
  strategy: string;
  reason?: string | null;
  stop?: number | null;
  target?: number | null;
  expires_at: string;
  reasoning?: { steps: ReasoningStep[] } | null;
}

/** The service's answer to an approval. */
export interface ApprovalAnswer {
  result?: string;
}
