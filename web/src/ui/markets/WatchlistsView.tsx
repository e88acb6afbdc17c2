import { useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { getQuotes } from "../../client/market";
import type { Quote, QuoteMap } from "../../client/types/Quote";
import type { Watchlist } from "../../client/types/Watchlist";
import { createWatchlist, deleteWatchlist, listWatchlists } from "../../client/watchlists";
import { useFrame } from "../frame/useFrame";
import { checkName } from "../widgets/names";
import { useLoad } from "../widgets/useLoad";
import { quotedSymbols, splitSymbols } from "./watchlistSymbols";
import { ScrollTable } from "../widgets/ScrollTable";

export const REFRESH_MS = 30_000;

/** The lists of one refresh, and whether its failures are shown (the timer's are silent). */
type Lists = { lists: Watchlist[]; loud: boolean };

function priceText(q: Quote | undefined): string {
  if (q && typeof q.price === "number" && q.price !== 0) return `$${q.price.toFixed(2)}`;
  return q?.error ? "—" : "…";
}

function changeText(q: Quote | undefined): string {
  const c = q?.change_pct;
  if (typeof c !== "number") return "";
  return `${c >= 0 ? "+" : ""}${c.toFixed(2)}%`;
}

/** The user's watchlists with live quotes, refreshed every 30 seconds while shown. */
export function WatchlistsView() {
  const { open } = useFrame();
  const [name, setName] = useState("");
  const [symbols, setSymbols] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  // The first refresh and the one after a create or delete speak up; the timer's are silent.
  const loudNext = useRef(true);

  // The lists show as soon as they arrive; their quotes follow. useLoad skips a tick while a
  // refresh runs, keeps the screen as it was after a failure, and a reload after a create or
  // delete makes any older refresh still on the wire count for nothing.
  const listsLoad = useLoad<Lists>(
    async () => {
      const loud = loudNext.current;
      loudNext.current = false;
      try {
        return { lists: await listWatchlists(), loud };
      } catch (failure) {
        if (loud) setError(errorMessage(failure));
        throw failure;
      }
    },
    [],
    { every: REFRESH_MS, keep: true },
  );
  const refreshed = listsLoad.data;
  // Asked again after every successful lists load; a hung quotes call holds back nothing
  // but the prices, and its answer is dropped once newer lists are in.
  const lastQuotes = useRef<QuoteMap>({});
  const quotesLoad = useLoad<QuoteMap>(
    async () => {
      const wanted = refreshed ? quotedSymbols(refreshed.lists) : [];
      if (wanted.length === 0) return lastQuotes.current;
      try {
        return await getQuotes(wanted);
      } catch (failure) {
        if (refreshed?.loud) setError(errorMessage(failure));
        throw failure;
      }
    },
    [refreshed],
    { keep: true },
  );
  const quotes = quotesLoad.data ?? lastQuotes.current;
  lastQuotes.current = quotes;
  const lists = refreshed?.lists ?? [];

  const change = async (write: () => Promise<unknown>, onDone?: () => void) => {
    setBusy(true);
    try {
      await write();
      onDone?.();
      loudNext.current = true;
      listsLoad.reload();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const create = (e: Event) => {
    e.preventDefault();
    const checked = checkName(name, "Give the watchlist a name.");
    if (!checked.ok) {
      setError(checked.problem);
      return;
    }
    setError("");
    void change(
      () => createWatchlist({ name: checked.name, symbols: splitSymbols(symbols) }),
      () => {
        setName("");
        setSymbols("");
      },
    );
  };

  return (
    <div class="stack">
      {error && (
        <div class="alert err" role="alert">
          {error}
        </div>
      )}
      {lists.map((list) => (
        <section key={String(list.id)} class="card" aria-label={list.name}>
          <div class="row between">
            <h2>{list.name}</h2>
            <button type="button" class="btn ghost" disabled={busy} onClick={() => void change(() => deleteWatchlist(list.id))}>
              Delete
            </button>
          </div>
          <ScrollTable label="Prices" tableClass="click">
            <thead>
              <tr>
                <th scope="col">Symbol</th>
                <th scope="col" class="num">Price</th>
                <th scope="col" class="num">Change</th>
                <th scope="col">Exchange</th>
              </tr>
            </thead>
            <tbody>
              {list.symbols.map((symbol) => {
                const q = quotes[symbol];
                const c = q?.change_pct;
                return (
                  <tr
                    key={symbol}
                    class="click"
                    tabIndex={0}
                    onClick={() => open(symbol)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" || e.key === " ") {
                        e.preventDefault();
                        open(symbol);
                      }
                    }}
                  >
                    <td>
                      <b>{symbol}</b>
                    </td>
                    <td class="num">{priceText(q)}</td>
                    <td class={`num ${typeof c === "number" && c < 0 ? "down" : "up"}`}>{changeText(q)}</td>
                    <td>{q?.error === "unsupported_exchange" ? "unsupported" : (q?.exchange ?? "")}</td>
                  </tr>
                );
              })}
            </tbody>
          </ScrollTable>
        </section>
      ))}
      {refreshed && lists.length === 0 && <div class="card muted">No watchlists yet. Create one below.</div>}
      <section class="card" aria-labelledby="new-watchlist">
        <h2 id="new-watchlist">New watchlist</h2>
        <form class="stack sm" onSubmit={create}>
          <input
            type="text"
            placeholder="Name"
            aria-label="Watchlist name"
            required
            maxLength={100}
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
          />
          <input
            type="text"
            placeholder="AAPL, MSFT, KO (stocks only)"
            aria-label="Symbols"
            value={symbols}
            onInput={(e) => setSymbols(e.currentTarget.value)}
          />
          <div>
            <button type="submit" class="btn primary" disabled={busy}>
              Create
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
