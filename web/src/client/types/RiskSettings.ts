/** The risk engine's limits and the kill switch, as GET/PUT /api/v1/risk answer them. */
export interface RiskSettings {
  max_order_value: number;
  max_daily_loss_pct: number;
  max_exposure_pct: number;
  max_open_positions: number;
  max_strategy_allocation_pct: number;
  /** Time of day, hours and minutes, New York time. */
  window_start: string;
  window_end: string;
  /** The only symbols that may be traded; null means any stock. */
  approved_symbols: string[] | null;
  pdt_guard?: boolean | null;
  kill_switch: boolean;
}

/** The body of PUT /api/v1/risk. */
export type RiskSettingsUpdate = Omit<RiskSettings, "kill_switch" | "pdt_guard"> & { pdt_guard: boolean };
