import type { CorrelationResult } from "../../client/types/StrategyLab";
import { CorrelationMatrix } from "../widgets/charts/CorrelationMatrix";
import { formatNumber } from "../widgets/format";

/** How the chosen stocks' daily returns move together. */
export function CorrelationReport({ result }: { result: CorrelationResult }) {
  return (
    <section class="card stack sm" aria-labelledby="corr-heading">
      <h2 id="corr-heading">Correlation of daily returns</h2>
      {result.note !== undefined || !result.matrix ? (
        <p class="muted">{result.note}</p>
      ) : (
        <>
          <CorrelationMatrix symbols={result.symbols} matrix={result.matrix} />
          <p class="muted">
            Average pairwise correlation {formatNumber(result.mean_pairwise, 2)} over {result.n} common days. Highly
            correlated holdings behave like one position: diversification is lower than the position count suggests.
          </p>
          <p class="fine">{result.method}</p>
        </>
      )}
    </section>
  );
}
