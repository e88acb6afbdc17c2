import { useState } from "preact/hooks";
import { getNewsSourceStatus, removeXToken, saveXToken } from "../../client/admin";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import { StatusLine } from "./panelParts";
import { FailedLoad } from "../widgets/LoadFailed";

/** The shortest bearer token the form sends. */
export const MIN_X_TOKEN = 20;

/** "News sources for the bot": Google News always; X with a stored bearer token, shown only as a hint. */
export function NewsSourceSettings() {
  const status = useLoad(getNewsSourceStatus, []);
  const [token, setToken] = useState("");
  const action = useAction();
  const x = status.error === undefined ? status.data?.x : undefined;
  const ready = token.trim().length >= MIN_X_TOKEN;

  const save = (e: Event) => {
    e.preventDefault();
    if (!ready) return;
    void action.run(async () => {
      await saveXToken(token.trim());
      setToken("");
      status.reload();
      return "Saved. The bot's news check now reads X as well as Google News.";
    });
  };
  const remove = () =>
    void action.run(async () => {
      await removeXToken();
      status.reload();
      return "X removed.";
    });

  return (
    <form class="card stack" onSubmit={save} aria-labelledby="admin-news-title">
      <div class="row wrap">
        <h2 id="admin-news-title">News sources for the bot</h2>
        <span class="chip ok">Google News: on</span>
        {x?.configured ? (
          <span class="chip ok">X: on ({x.hint})</span>
        ) : (
          status.error === undefined && <span class="chip warnc">X: off</span>
        )}
      </div>
      <FailedLoad load={status} />
      <p class="muted">
        Before every buy the bot reads recent headlines (Google News) and, if you add an X API bearer token, posts about
        the stock from X. It stands down on clearly negative tone or event-risk words (fraud, probe, bankruptcy...).
        X's search API is a paid product on X's side; without a token the bot just uses Google News.
      </p>
      <div class="row wrap">
        <input
          class="grow token-field"
          type="password"
          autocomplete="off"
          placeholder="X API bearer token"
          aria-label="X bearer token"
          value={token}
          onInput={(e) => setToken(e.currentTarget.value)}
        />
        <button type="submit" class="btn primary" disabled={!ready || action.busy}>
          {action.busy ? "Saving..." : "Save token"}
        </button>
        {x?.configured && (
          <button type="button" class="btn" disabled={action.busy} onClick={remove}>
            Remove
          </button>
        )}
      </div>
      <StatusLine message={action.message} />
    </form>
  );
}
