import { describe, expect, it } from "vitest";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { EMPTY_FORM, formFromRecord, saveBody } from "./riskForm";

const record: RiskSettings = {
  max_order_value: 2500.5,
  max_daily_loss_pct: 3,
  max_exposure_pct: 80,
  max_open_positions: 10,
  max_strategy_allocation_pct: 25,
  window_start: "09:45",
  window_end: "15:30",
  approved_symbols: ["AAPL", "MSFT"],
  pdt_guard: false,
  kill_switch: false,
};

describe("risk form", () => {
  it("fills every field from a record and sends the same values back", () => {
    const form = formFromRecord(record);
    expect(form).toEqual({
      max_order_value: "2500.5",
      max_daily_loss_pct: "3",
      max_exposure_pct: "80",
      max_open_positions: "10",
      max_strategy_allocation_pct: "25",
      window_start: "09:45",
      window_end: "15:30",
      approved_symbols: "AAPL, MSFT",
    });
    const { kill_switch: _, ...sent } = record;
    expect(saveBody(form, record)).toEqual(sent);
  });

  it("shows no symbols as an empty field and missing values as empty text", () => {
    const form = formFromRecord({ ...record, approved_symbols: null, window_end: null as unknown as string });
    expect(form.approved_symbols).toBe("");
    expect(form.window_end).toBe("");
  });

  it.each([
    ["", null],
    ["   ", null],
    [" , ,, ", null],
    ["aapl", ["aapl"]],
    ["AAPL,MSFT", ["AAPL", "MSFT"]],
    ["  AAPL ,\tMSFT\n, ,NVDA  ", ["AAPL", "MSFT", "NVDA"]],
  ])("approved symbols %j are sent as %j", (typed, sent) => {
    expect(saveBody({ ...formFromRecord(record), approved_symbols: typed }, record).approved_symbols).toEqual(sent);
  });

  it.each([
    ["loaded as false", { ...record, pdt_guard: false }, false],
    ["loaded as true", { ...record, pdt_guard: true }, true],
    ["absent from the record", { ...record, pdt_guard: undefined }, true],
    ["null in the record", { ...record, pdt_guard: null }, true],
    ["no record loaded", null, true],
  ])("pdt_guard %s", (_, loaded, expected) => {
    expect(saveBody(formFromRecord(record), loaded).pdt_guard).toBe(expected);
  });

  it("sends numbers as numbers, fractions kept", () => {
    const body = saveBody({ ...EMPTY_FORM, max_order_value: "1000.25", max_open_positions: "7" }, null);
    expect(body.max_order_value).toBe(1000.25);
    expect(body.max_open_positions).toBe(7);
  });
});
