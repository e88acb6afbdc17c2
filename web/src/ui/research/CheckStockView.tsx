import { useEffect, useState } from "preact/hooks";
import { analyzeSymbol } from "../../client/quant";
import { errorMessage } from "../../client/errorMessage";
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import { useFrame } from "../frame/useFrame";
import { useLoad } from "../widgets/useLoad";
import { StockReport } from "./StockReport";

/**
 * One ticker's analysis. The frame owns the symbol: a new one is analysed as it arrives,
 * and only the answer for the symbol now current is shown (an answer for a ticker the
 * user has moved away from is dropped, and does not end the busy mark of the newer one).
 */
export function CheckStockView() {
  const { me, ticker, setTicker } = useFrame();
  const [entry, setEntry] = useState(ticker);
  // Keeps the last report on screen while the next is computed.
  const analysis = useLoad(() => analyzeSymbol(ticker), [ticker], { keep: true });
  // A failure clears the report: the one on screen when it failed is not shown again.
  const [failedOver, setFailedOver] = useState<AnalysisReport | undefined>(undefined);
  const { error, data } = analysis;
  useEffect(() => {
    if (error !== undefined) setFailedOver(data);
  }, [error, data]);
  useEffect(() => setEntry(ticker), [ticker]);

  const busy = analysis.loading;
  const report = error === undefined && data !== failedOver ? data : undefined;

  const submit = (event: Event) => {
    event.preventDefault();
    const symbol = entry.trim().toUpperCase();
    if (symbol === "") return;
    if (symbol === ticker) analysis.reload();
    else setTicker(symbol);
  };

  return (
    <div class="stack">
      <form class="row wrap" onSubmit={submit} aria-label="Analyze a ticker">
        <input
          class="ticker"
          type="text"
          aria-label="Ticker"
          placeholder="Stock ticker, e.g. MSFT"
          maxLength={8}
          autocomplete="off"
          spellcheck={false}
          value={entry}
          onInput={(e) => setEntry(e.currentTarget.value)}
        />
        <button type="submit" class="btn primary" disabled={busy}>
          {busy ? "Computing..." : "Analyze"}
        </button>
        {report?.ok && (
          <span class="muted">
            {report.bars} daily bars · as of {report.as_of}
          </span>
        )}
      </form>
      {/* A new attempt clears the last failure while it runs. */}
      {error !== undefined && !busy && (
        <div class="alert err" role="alert">
          {errorMessage(error)}
        </div>
      )}
      {report &&
        (report.ok ? (
          <StockReport report={report} />
        ) : (
          <div class="alert warn" role="status">
            {report.note}
          </div>
        ))}
      {me.plan === "free" && <p class="fine">Free plan: core indicators only.</p>}
    </div>
  );
}
