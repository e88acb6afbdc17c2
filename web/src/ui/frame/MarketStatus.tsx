import { apiRequest } from "../../client/ServiceClient";
import type { MarketCalendar } from "../../client/types/MarketCalendar";
import type { Me } from "../../client/types/Me";
import { usePolledValue } from "./usePolledValue";

const REFRESH_MS = 60_000;

function loadCalendar(): Promise<MarketCalendar> {
  return apiRequest<MarketCalendar>("/api/v1/market/calendar");
}

/** "US market OPEN until …" or "US market CLOSED · next session …"; nothing until the first answer. */
export function MarketStatus({ me }: { me: Me }) {
  // A new account record (sign-in, reload) starts the timer afresh.
  const calendar = usePolledValue(loadCalendar, REFRESH_MS, [me]);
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
