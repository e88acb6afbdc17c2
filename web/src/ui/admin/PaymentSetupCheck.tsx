import { useState } from "preact/hooks";
import { runPaymentCheck } from "../../client/admin";
import { errorMessage } from "../../client/errorMessage";
import type { PaymentCheckResult } from "../../client/types/Admin";

const BADGES: Record<string, string> = { ok: "✓", fail: "✕", warn: "!", info: "i" };
// What the badge says, for those who do not see it.
const STATUS_WORDS: Record<string, string> = { ok: "Passed", fail: "Failed", warn: "Warning", info: "Note" };

/** "Check my payment setup": runs the service's check of the stored settings on request and lists its findings. */
export function PaymentSetupCheck() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [result, setResult] = useState<PaymentCheckResult | null>(null);

  const run = async () => {
    setBusy(true);
    setError("");
    try {
      setResult(await runPaymentCheck());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="card stack" aria-labelledby="admin-check-title">
      <div class="row between wrap">
        <h2 id="admin-check-title">Check my payment setup</h2>
        <button type="button" class="btn primary" disabled={busy} onClick={() => void run()}>
          {busy ? "Checking..." : "Run check"}
        </button>
      </div>
      <p class="muted">
        Contacts the real Stripe and PayPal servers with your saved keys (read-only calls, nothing is charged) and
        tells you exactly what is right or wrong: keys, plan prices, and whether Google Pay, Apple Pay and PayPal are
        switched on.
      </p>
      {error && (
        <div class="alert err" role="alert">
          {error}
        </div>
      )}
      {result && (
        <>
          <div class={result.ready ? "alert ok" : "alert warn"}>{result.summary}</div>
          <ul class="posture checklist">
            {result.checks.map((check) => (
              <li key={check.id} class={`pitem ${check.status === "fail" ? "bad" : check.status}`}>
                <span class="pic2" aria-hidden="true">
                  {BADGES[check.status] ?? "i"}
                </span>
                <div>
                  <span class="sr-only">{STATUS_WORDS[check.status] ?? check.status}: </span>
                  <b>{check.title}</b>
                  <div class="muted">{check.detail}</div>
                </div>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
