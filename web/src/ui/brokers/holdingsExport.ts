// The practice positions as exported tables: the columns the view shows, numbers as numbers
// (money in dollars, shares of the whole and returns as fractions) for a spreadsheet to sum.
import type { CsvCell } from "../../client/desktop";
import type { PracticePortfolio } from "../../client/types/Holdings";

/** A part of the whole, 0 when the whole is 0 (an empty practice account divides by nothing). */
export function share(part: number, whole: number): number {
  return whole === 0 ? 0 : part / whole;
}

export const OPEN_COLUMNS = ["Symbol", "Shares", "Avg cost", "Price", "Value", "Weight", "Unrealized", "%", "Opened"];
export const CLOSED_COLUMNS = ["Symbol", "Strategy", "Opened", "Closed", "Shares", "Entry", "Exit", "Realized", "Return"];

export function openRows(p: PracticePortfolio): CsvCell[][] {
  return p.positions.map((pos) => [
    pos.symbol,
    pos.qty,
    pos.avg_price,
    pos.price,
    pos.value,
    share(pos.value, p.equity),
    pos.unrealized,
    pos.unrealized_pct,
    pos.opened_day,
  ]);
}

export function closedRows(p: PracticePortfolio): CsvCell[][] {
  return p.closed_positions.map((t) => [
    t.symbol,
    t.strategy,
    t.entry_t.slice(0, 10),
    t.exit_t.slice(0, 10),
    t.qty,
    t.entry_px,
    t.exit_px,
    t.pnl,
    t.ret,
  ]);
}
