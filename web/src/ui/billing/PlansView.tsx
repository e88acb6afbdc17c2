import { useState } from "preact/hooks";
import { changePlan, confirmCheckout, getBillingStatus, openPortal, startCheckout, stopPayPalRenewal } from "../../client/billing";
import type { PayProvider } from "../../client/billing";
import { errorMessage } from "../../client/errorMessage";
import type { Confirmation } from "../../client/types/Billing";
import { useFrame } from "../frame/useFrame";
import { formatDate } from "../widgets/format";
import { openOutside } from "../widgets/openOutside";
import { useConfirm } from "../widgets/useConfirm";
import { FailedLoad } from "../widgets/LoadFailed";
import { useLoad } from "../widgets/useLoad";
import { BillingHistoryPanel } from "./BillingHistoryPanel";
import { PayPageAddress } from "./PayPageAddress";
import { PlanCard } from "./PlanCard";
import { planLabel } from "./planNames";
import { useConfirmationPoll } from "./useConfirmationPoll";

type Message = { kind: "err" | "ok" | "info"; text: string } | null;

const PAID_PLANS = ["pro", "max", "ultra"] as const;
const STILL_WAITING = "Still waiting. If you paid, press Refresh in a minute.";
const NOT_OPENED = "The payment page could not be opened: the service gave an address this app does not open.";

/** The plans side by side, every way to pay or change, and the confirmation poll that follows a payment. */
export function PlansView() {
  const { me, reloadMe, go } = useFrame();
  const billing = useLoad(getBillingStatus, []);
  const status = billing.data;
  const [message, setMessage] = useState<Message>(null);
  const [pending, setPending] = useState<string | null>(null);
  // The provider page of the awaited payment, shown until the wait ends.
  const [payPage, setPayPage] = useState<string | null>(null);
  // A checkout, change, cancel or portal call is out: the buttons wait, so a double click opens one page.
  const [busy, setBusy] = useState(false);
  const poll = useConfirmationPoll();
  const [question, ask] = useConfirm();

  // The wait for a provider ends: the plan buttons are free again.
  const settle = () => {
    setPending(null);
    setPayPage(null);
  };

  const cancelWait = () => {
    poll.stop();
    settle();
    setMessage(null);
  };

  const done = (text: string) => {
    settle();
    setMessage({ kind: "ok", text });
    reloadMe();
    billing.reload();
  };

  const call = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    if (busy) return undefined;
    setBusy(true);
    setMessage(null);
    try {
      return await work();
    } catch (error) {
      setMessage({ kind: "err", text: errorMessage(error) });
      return undefined;
    } finally {
      setBusy(false);
    }
  };

  const pay = async (plan: string, provider: PayProvider) => {
    const checkout = await call(() => startCheckout(provider, plan));
    if (!checkout) return;
    if (!openOutside(checkout.url)) {
      setMessage({ kind: "err", text: NOT_OPENED });
      return;
    }
    setPending(plan);
    setPayPage(checkout.url);
    setMessage({
      kind: "info",
      text: "Complete the payment in the window that opened. This page updates by itself once the payment provider confirms it to the server.",
    });
    poll.start<Confirmation>({
      ask: () => confirmCheckout(provider, checkout.id),
      onAnswer: (answer) => {
        if (answer.status === "failed") {
          settle();
          setMessage({ kind: "err", text: answer.detail || "The payment was not completed." });
          return true;
        }
        if (answer.status === "paid") {
          done(`You are now on ${planLabel(plan)}. Thank you!`);
          return true;
        }
        return false;
      },
      onTimeout: () => {
        settle();
        setMessage({ kind: "err", text: STILL_WAITING });
      },
    });
  };

  const change = async (plan: string) => {
    const label = planLabel(plan);
    const yes = await ask({
      title: `Change to ${label}?`,
      text: `Your plan changes to ${label} at $${status?.plans[plan]?.price_usd_month ?? "?"} a month. Your payment provider charges or credits the difference.`,
      confirm: `Change to ${label}`,
    });
    if (!yes) return;
    const answer = await call(() => changePlan(plan));
    if (!answer) return;
    if (answer.status === "changed") {
      done(`You are now on ${label}. The difference was charged or credited by your payment provider.`);
      return;
    }
    if (!("url" in answer) || !answer.url || !answer.id) return;
    const id = answer.id;
    if (!openOutside(answer.url)) {
      setMessage({ kind: "err", text: NOT_OPENED });
      return;
    }
    setPending(plan);
    setPayPage(answer.url);
    setMessage({ kind: "info", text: "Approve the new price in the PayPal window. This page updates by itself." });
    poll.start<Confirmation>({
      ask: () => confirmCheckout("paypal", id),
      onAnswer: (confirmation) => {
        if (confirmation.status !== "paid" || confirmation.plan !== plan) return false;
        done(`You are now on ${label}.`);
        return true;
      },
      // Out of time: the buttons are freed, the information message stays.
      onTimeout: settle,
    });
  };

  const stopRenewal = async () => {
    const yes = await ask({
      title: "Stop PayPal renewal?",
      text: "Stop renewing with PayPal? You keep your plan until the end of the period you already paid for.",
      confirm: "Stop renewal",
      cancel: "Keep renewing",
    });
    if (!yes) return;
    const answer = await call(() => stopPayPalRenewal());
    if (!answer) return;
    const until = answer.active_until ? formatDate(answer.active_until) : "the end of this period";
    setMessage({ kind: "ok", text: `Renewal stopped. Your plan stays until ${until}.` });
    billing.reload();
  };

  const portal = async () => {
    const answer = await call(() => openPortal());
    if (answer && !openOutside(answer.url)) setMessage({ kind: "err", text: NOT_OPENED });
  };

  if (!status) {
    return billing.error !== undefined ? (
      <FailedLoad load={billing} />
    ) : (
      <div class="skel" style={{ height: "240px" }} role="status" aria-label="Loading your plan" />
    );
  }

  const noPayments = !status.configured && !status.paypal?.configured;
  return (
    <div class="stack">
      {question}
      {message && (
        <div class={`alert ${message.kind}`} role="status">
          {message.text}
        </div>
      )}
      {payPage && <PayPageAddress url={payPage} onCancel={cancelWait} />}
      {noPayments && (
        <div class="alert warn">
          Payments are not set up on this server yet.{" "}
          {me.is_admin ? (
            <button type="button" class="link" onClick={() => go("admin")}>
              Set up PayPal in Admin
            </button>
          ) : (
            "Ask the administrator."
          )}
        </div>
      )}
      {status.status === "past_due" && (
        <div class="alert err">
          Your last payment did not go through. Your plan stays on for a few days while it is retried; update your
          payment method to keep it.
        </div>
      )}
      {status.paypal?.configured && status.paypal.mode === "sandbox" && (
        <div class="alert info">
          PayPal is in <b>sandbox mode</b>: no real money moves. Pay with a PayPal sandbox buyer account.
        </div>
      )}
      {status.configured && status.mode === "test" && (
        <div class="alert info">
          Stripe is in <b>test mode</b>: no real money moves. Use Stripe's test card 4242 4242 4242 4242.
        </div>
      )}
      <div class="plans">
        {PAID_PLANS.map((plan) => {
          const terms = status.plans[plan];
          return terms ? (
            <PlanCard
              key={plan}
              plan={plan}
              terms={terms}
              status={status}
              pending={pending}
              busy={busy}
              onChange={(p) => void change(p)}
              onPay={(p, provider) => void pay(p, provider)}
            />
          ) : null;
        })}
      </div>
      {status.plan === "free" && (
        <div class="alert info">
          You are not subscribed. Without a plan you can look around, use the core indicators and place manual practice
          orders. Subscribing unlocks autonomous strategies and deeper research.
        </div>
      )}
      <p class="fine">
        Plans pay for software only. Selmora does not promise profits or market-beating returns, and no plan changes
        that. Trading involves risk of loss.
      </p>
      <BillingHistoryPanel />
      <div class="card row wrap between">
        <p class="muted plan-note">{status.note}</p>
        <div class="row wrap">
          {status.can_manage && (
            <button type="button" class="btn" disabled={busy} onClick={() => void portal()}>
              Manage or cancel (card)
            </button>
          )}
          {status.can_cancel_paypal && (
            <button type="button" class="btn" disabled={busy} onClick={() => void stopRenewal()}>
              Stop PayPal renewal
            </button>
          )}
          <button type="button" class="btn" onClick={billing.reload} aria-disabled={billing.loading}>
            {billing.loading ? "Refreshing..." : "Refresh"}
          </button>
        </div>
      </div>
    </div>
  );
}
