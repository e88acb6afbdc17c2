import { useState } from "preact/hooks";
import { getScreenerPresets, screenStocks } from "../../client/market";
import type { ScreenerRow } from "../../client/types/Screener";
import { useFrame } from "../frame/useFrame";
import { useLoad } from "../widgets/useLoad";
import { FailedLoad } from "../widgets/LoadFailed";
import { ScrollTable } from "../widgets/ScrollTable";

function signedCell(value: number) {
  return <td class={`num ${value >= 0 ? "up" : "down"}`}>{value}%</td>;
}

/** The screener over the service's 63 large US stocks; a row opens its stock. */
export function ScreenerPanel() {
  const { open } = useFrame();
  const [preset, setPreset] = useState("momentum");
  const presets = useLoad(getScreenerPresets, []);
  // An answer for a preset that is no longer selected is dropped by the load; the last
  // good rows stay under an error.
  const screen = useLoad(() => screenStocks(preset), [preset], { keep: true });
  const presetMap = presets.data ?? {};
  const rows: ScreenerRow[] = screen.data?.results ?? [];

  return (
    <div class="stack sm">
      <FailedLoad load={presets} what="the screener presets" />
      <div class="row wrap" role="group" aria-label="Presets">
        {Object.entries(presetMap).map(([id, description]) => (
          <button
            key={id}
            type="button"
            class={id === preset ? "btn primary" : "btn"}
            title={description}
            aria-pressed={id === preset}
            onClick={() => setPreset(id)}
          >
            {id.replaceAll("_", " ")}
          </button>
        ))}
      </div>
      <p class="muted">{Object.hasOwn(presetMap, preset) ? presetMap[preset] : ""}</p>
      {/* A new run clears the last one's failure. */}
      {!screen.loading && <FailedLoad load={screen} what="the screen" />}
      <div class="card">
        {screen.loading ? (
          <p class="muted" role="status">
            Screening 63 large caps...
          </p>
        ) : screen.data === undefined ? (
          <p class="muted">No screen to show.</p>
        ) : (
          <>
            <ScrollTable label="Matching stocks" tableClass="click">
              <thead>
                <tr>
                  <th scope="col">Symbol</th>
                  <th scope="col" class="num">Price</th>
                  <th scope="col" class="num">1m</th>
                  <th scope="col" class="num">6m</th>
                  <th scope="col" class="num">RSI</th>
                  <th scope="col" class="num">Volatility</th>
                  <th scope="col" class="num">vs 52w high</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr
                    key={row.symbol}
                    class="click"
                    tabIndex={0}
                    onClick={() => open(row.symbol)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" || e.key === " ") {
                        e.preventDefault();
                        open(row.symbol);
                      }
                    }}
                  >
                    <td>
                      <b>{row.symbol}</b>
                    </td>
                    <td class="num">${row.price.toFixed(2)}</td>
                    {signedCell(row.return_1m_pct)}
                    {signedCell(row.return_6m_pct)}
                    <td class="num">{row.rsi14}</td>
                    <td class="num">{row.volatility_ann_pct}%</td>
                    <td class="num">{row.dist_52w_high_pct}%</td>
                  </tr>
                ))}
              </tbody>
            </ScrollTable>
            {rows.length === 0 && <p class="muted">Nothing matches right now.</p>}
          </>
        )}
      </div>
      <p class="fine">{screen.data?.note ?? ""}</p>
    </div>
  );
}
