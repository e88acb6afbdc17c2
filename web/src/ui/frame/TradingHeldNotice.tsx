import { useEffect } from "preact/hooks";
import { getEngineSummary } from "../../client/engine";
import { getRiskSettings } from "../../client/risk";
import { onTradingStateChange } from "../widgets/tradingStateSignal";
import { useLoad } from "../widgets/useLoad";
import { useFrame } from "./useFrame";

export const HELD_REFRESH_MS = 60_000;

type Held = { killSwitch: boolean; halt: boolean };

// Either answer alone is enough to know about its own switch; the notice fails silently.
async function loadHeld(): Promise<Held> {
  const [risk, engine] = await Promise.allSettled([getRiskSettings(), getEngineSummary()]);
  if (risk.status === "rejected" && engine.status === "rejected") throw risk.reason;
  return {
    killSwitch: risk.status === "fulfilled" && risk.value.kill_switch === true,
    halt: engine.status === "fulfilled" && engine.value.global_halt === true,
  };
}

/**
 * A notice above every view while the account's kill switch or the operators' global halt is
 * on: buys are held, whatever Home or a waiting trade's Approve button suggests. Read on
 * sign-in, every minute, and at once after either switch is flipped in this window.
 */
export function TradingHeldNotice() {
  const { me, go } = useFrame();
  const held = useLoad(loadHeld, [me], { every: HELD_REFRESH_MS, keep: true });
  const { reload } = held;
  useEffect(() => onTradingStateChange(reload), [reload]);

  const state = held.data;
  if (!state || (!state.killSwitch && !state.halt)) return null;
  const why =
    state.killSwitch && state.halt
      ? "Your kill switch is on, and the operators have halted trading for everyone"
      : state.killSwitch
        ? "Your kill switch is on"
        : "The operators have halted trading for everyone";
  return (
    <div class="alert err held-notice" role="status">
      <b>New buy orders are held.</b> {why}: nothing is bought, also on approval, until{" "}
      {state.killSwitch ? "it is released" : "they resume it"}.{" "}
      {state.killSwitch ? (
        <button type="button" class="link" onClick={() => go("settings")}>
          Open the kill switch
        </button>
      ) : (
        me.is_admin === true && (
          <button type="button" class="link" onClick={() => go("admin")}>
            Open the global halt
          </button>
        )
      )}
    </div>
  );
}
