import { useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { getTelegram, requestTelegramLink, unlinkTelegram } from "../../client/security";
import type { TelegramOffer } from "../../client/security";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import { FailedLoad } from "../widgets/LoadFailed";

export const TELEGRAM_POLL_MS = 4000;

/**
 * Links Telegram chats that may answer trade approvals. While a link offer is held the
 * status is polled every 4 seconds by one timer (a tick is skipped while a load is out);
 * a new offer replaces the old one without a second timer, and leaving stops it.
 */
export function TelegramLinkPanel() {
  const [offer, setOffer] = useState<TelegramOffer | null>(null);
  // Sticks until the next link or unlink: a later successful poll does not clear it.
  const [error, setError] = useState<string | null>(null);
  // Once a status is shown, a failed poll becomes the error in the card; the first load's
  // failure stands in place of the card instead.
  const shown = useRef(false);
  const status = useLoad(
    () =>
      getTelegram().then(
        (answer) => {
          shown.current = true;
          return answer;
        },
        (failure: unknown) => {
          if (shown.current) setError(errorMessage(failure));
          throw failure;
        },
      ),
    [],
    { every: offer ? TELEGRAM_POLL_MS : undefined, keep: true },
  );
  const action = useAction();

  const connect = () =>
    void action.run(async () => {
      setError(null);
      try {
        setOffer(await requestTelegramLink());
      } catch (failure) {
        setError(errorMessage(failure));
      }
    });

  const disconnect = (id: number | string) =>
    void action.run(async () => {
      setError(null);
      try {
        await unlinkTelegram(id);
        status.reload();
      } catch (failure) {
        setError(errorMessage(failure));
      }
    });


  if (!status.data) {
    return status.error !== undefined ? (
      <FailedLoad load={status} />
    ) : (
      <div class="skel" role="status" aria-label="Loading Telegram approvals" />
    );
  }
  const { configured, linked, bot } = status.data;
  return (
    <section class="card stack sm" aria-labelledby="telegram-title">
      <h2 id="telegram-title">Approve trades from Telegram</h2>
      <p class="muted">
        When a strategy that asks first finds a trade, you get a Telegram message with <b>Approve</b>, <b>No</b> and{" "}
        <b>Why?</b> buttons. Nothing is traded unless you tap Approve. Stop losses and profit targets on trades you
        approved still run on their own.
      </p>
      {error && (
        <div class="alert err" role="alert">
          {error}
        </div>
      )}
      {configured ? (
        <>
          {linked.map((chat) => (
            <div class="row between" key={chat.id}>
              <span>
                Connected{chat.username ? ` as @${chat.username}` : ""} <span class="chip ok">active</span>
              </span>
              <button
                type="button"
                class="btn sm ghost"
                disabled={action.busy}
                onClick={() => disconnect(chat.id)}
              >
                Disconnect
              </button>
            </div>
          ))}
          {offer && linked.length === 0 && (
            <div class="alert info" role="status">
              {offer.url ? (
                <p>
                  Open this link on your phone and tap <b>Start</b>:{" "}
                  <a href={offer.url} target="_blank" rel="noopener noreferrer">
                    {offer.url}
                  </a>
                </p>
              ) : (
                <p>
                  In Telegram, send this to @{bot}: <code>{offer.command}</code>
                </p>
              )}
              <p class="fine">The link works once and lasts 10 minutes. This page updates when you're connected.</p>
            </div>
          )}
          <div>
            <button type="button" class="btn primary" disabled={action.busy} onClick={connect}>
              {linked.length > 0 ? "Connect another chat" : "Connect Telegram"}
            </button>
          </div>
        </>
      ) : (
        <div class="alert info">
          Telegram isn't set up on this server yet. The operator creates a free bot with <b>@BotFather</b> in Telegram
          and puts its token in the <code>.env</code> file as <code>TELEGRAM_BOT_TOKEN</code>, then restarts Selmora.
        </div>
      )}
      <p class="fine">
        Only a chat you connect from here can approve your trades. Anyone who gets into your Telegram could approve them
        too, so keep it locked.
      </p>
    </section>
  );
}
