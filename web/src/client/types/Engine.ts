/** GET /api/v1/quant/engine: what Home reads of the bot's state. */
export interface EngineSummary {
  active_strategies?: unknown[];
  /** Data feeds by name, each with its `status` ("ok", "unknown", or a sign of trouble). */
  providers?: Record<string, { status?: string }>;
  global_halt?: boolean;
}
