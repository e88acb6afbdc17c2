import { formatNumber } from "../format";
import { correlationBackground } from "./correlationBackground";
import { ScrollTable } from "../ScrollTable";

export interface CorrelationMatrixProps {
  symbols: string[];
  /** Row i, column j: the correlation of symbols i and j, between −1 and 1. */
  matrix: number[][];
}

// From here up the gain colour is mixed in so far (59 % or more) that the dark theme's light
// text no longer reads on it; such cells take the theme's strong-cell text colour instead.
const STRONG = 0.84;

/** Pairwise correlations as a coloured table. */
export function CorrelationMatrix({ symbols, matrix }: CorrelationMatrixProps) {
  return (
    <ScrollTable label="Correlation table" tableClass="heat">
      <thead>
        <tr>
          <th />
          {symbols.map((symbol) => (
            <th scope="col" key={symbol}>
              {symbol}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {matrix.map((row, i) => (
          <tr key={symbols[i] ?? i}>
            <th scope="row">{symbols[i] ?? ""}</th>
            {row.map((value, j) => (
              <td key={j} class={value >= STRONG ? "strong" : undefined} style={{ background: correlationBackground(value) }}>
                {typeof value === "number" && Number.isFinite(value) ? formatNumber(value, 2) : "n/a"}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </ScrollTable>
  );
}
