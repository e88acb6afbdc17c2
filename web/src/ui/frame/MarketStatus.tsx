import { getCalendar } from "../../client/market";
import type { Me } from "../../client/types/Me";
import { useLoad } from "../widgets/useLoad";

const REFRESH_MS = 60_000;

/** "US market OPEN until …" or "US market CLOSED · next session …"; nothing until the first answer. */
export function MarketStatus({ me }: { me: Me }) {
  // A new account record (sign-in, reload) starts the timer afresh; the last answer stays meanwhile.
  const { data: calendar } = useLoad(getCalendar, [me], { every: REFRESH_MS, keep: true });
  if (!calendar) return null;
  return (
    <div class="mkt">
      US market{" "}
      {calendar.open_now ? (
        <b class="open">OPEN until {calendar.close}</b>
      ) : (
        <>
          <b class="closed">CLOSED</b> · next session {calendar.next_trading_day}
        </>
      )}
    </div>
  );
}
