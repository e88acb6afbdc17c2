import type { Me } from "../../client/types/Me";
import { isPracticeOnly } from "../../client/types/Me";

const PRACTICE_HINT = "Real-money trading is switched off on this server; the bot uses the practice account.";
const LIVE_HINT =
  "Strategies connected to a real broker trade real money. A strategy with no broker uses the practice account.";

/** Which money the bot trades with, as the service reports it. */
export function ModeBadge({ me }: { me: Me }) {
  const practice = isPracticeOnly(me);
  return (
    <span class={practice ? "modebadge" : "modebadge live"} title={practice ? PRACTICE_HINT : LIVE_HINT}>
      <span class="dot" aria-hidden="true" />
      {practice ? "Practice only" : "Real money on"}
    </span>
  );
}
