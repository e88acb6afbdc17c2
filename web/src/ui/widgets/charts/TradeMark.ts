/** A buy or sell mark on a day; any side but "buy" draws as a sell. */
export interface TradeMark {
  t: string;
  side: "buy" | "sell" | (string & {});
  text?: string | null;
}
