import type { RiskSettings, RiskSettingsUpdate } from "../../client/types/RiskSettings";

export type NumberField =
  | "max_order_value"
  | "max_daily_loss_pct"
  | "max_exposure_pct"
  | "max_open_positions"
  | "max_strategy_allocation_pct";
export type TimeField = "window_start" | "window_end";
export type FormField = NumberField | TimeField | "approved_symbols";

/** Every field as the text typed. */
export type RiskForm = Record<FormField, string>;

export interface FieldSpec {
  name: FormField;
  label: string;
  input: "number" | "time" | "text";
  required: boolean;
}

/** The limits form, in display order. */
export const RISK_FIELDS: readonly FieldSpec[] = [
  { name: "max_order_value", label: "Max order value ($)", input: "number", required: true },
  { name: "max_daily_loss_pct", label: "Stop new buys after daily loss (%)", input: "number", required: true },
  { name: "max_exposure_pct", label: "Max total exposure (% of equity)", input: "number", required: true },
  { name: "max_open_positions", label: "Max open positions", input: "number", required: true },
  { name: "max_strategy_allocation_pct", label: "Max per-strategy allocation (%)", input: "number", required: true },
  { name: "window_start", label: "Trading window start (NY)", input: "time", required: true },
  { name: "window_end", label: "Trading window end (NY)", input: "time", required: true },
  { name: "approved_symbols", label: "Approved symbols (blank = any stock)", input: "text", required: false },
];

export const EMPTY_FORM: RiskForm = {
  max_order_value: "",
  max_daily_loss_pct: "",
  max_exposure_pct: "",
  max_open_positions: "",
  max_strategy_allocation_pct: "",
  window_start: "",
  window_end: "",
  approved_symbols: "",
};

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** Refills the whole form from a record, replacing whatever was typed. */
export function formFromRecord(record: RiskSettings): RiskForm {
  return {
    max_order_value: text(record.max_order_value),
    max_daily_loss_pct: text(record.max_daily_loss_pct),
    max_exposure_pct: text(record.max_exposure_pct),
    max_open_positions: text(record.max_open_positions),
    max_strategy_allocation_pct: text(record.max_strategy_allocation_pct),
    window_start: text(record.window_start),
    window_end: text(record.window_end),
    approved_symbols: Array.isArray(record.approved_symbols) ? record.approved_symbols.join(", ") : "",
  };
}

/** A list typed as one text: split at runs of blanks and commas, empty pieces dropped. */
export function splitList(value: string): string[] {
  return value.split(/[\s,]+/).filter((piece) => piece !== "");
}

/** The PUT body: numbers as numbers, no symbols as null (any stock), pdt_guard as loaded or true. */
export function saveBody(form: RiskForm, loaded: RiskSettings | null): RiskSettingsUpdate {
  const symbols = splitList(form.approved_symbols);
  return {
    max_order_value: Number(form.max_order_value),
    max_daily_loss_pct: Number(form.max_daily_loss_pct),
    max_exposure_pct: Number(form.max_exposure_pct),
    max_open_positions: Number(form.max_open_positions),
    max_strategy_allocation_pct: Number(form.max_strategy_allocation_pct),
    window_start: form.window_start,
    window_end: form.window_end,
    approved_symbols: symbols.length > 0 ? symbols : null,
    pdt_guard: typeof loaded?.pdt_guard === "boolean" ? loaded.pdt_guard : true,
  };
}
