import { getIndices } from "../../client/market";
import { formatNumber } from "../widgets/format";
import { useLoad } from "../widgets/useLoad";

/** The strip's own labels (the Market view names the same funds differently). */
const STRIP_INDEXES: ReadonlyArray<readonly [symbol: string, name: string]> = [
  ["SPY", "S&P 500"],
  ["QQQ", "Nasdaq 100"],
  ["DIA", "Dow"],
  ["IWM", "Small caps"],
];

const REFRESH_MS = 60_000;

/** The four index funds with their change today; nothing until the first answer, failures keep the last. */
export function IndexStrip() {
  const { data: quotes } = useLoad(getIndices, [], { every: REFRESH_MS });
  if (!quotes || typeof quotes !== "object") return null;
  return (
    <div class="strip" role="group" aria-label="Market indexes">
      {STRIP_INDEXES.map(([symbol, name]) => {
        const quote = quotes[symbol];
        if (!quote || quote.error || typeof quote.price !== "number") return null;
        const change = typeof quote.change_pct === "number" ? quote.change_pct : 0;
        const rising = change >= 0;
        return (
          <div class="ix" key={symbol} title={name}>
            <b>{symbol}</b> <span class="nm">{name}</span> <span>${formatNumber(quote.price, 2)}</span>{" "}
            <span class={rising ? "up" : "down"}>
              {rising ? "+" : ""}
              {formatNumber(change, 2)}%
            </span>
          </div>
        );
      })}
    </div>
  );
}
