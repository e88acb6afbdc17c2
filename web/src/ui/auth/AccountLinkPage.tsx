import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { publicRequest, setHumanCheckToken } from "../../client/ServiceClient";
import { MessageLine } from "../widgets/MessageLine";
import type { ActionMessage } from "../widgets/useAction";
import type { AccountRoute } from "./accountLink";
import { BrandLogo } from "../widgets/BrandLogo";
import { HumanCheck } from "./HumanCheck";
import { PASSWORD_MIN_LENGTH, PASSWORD_TOO_SHORT } from "./passwordRule";

export interface AccountLinkPageProps {
  route: AccountRoute;
  token: string | null;
  /** Called after "Back to sign in"; the frame then shows the sign-in screen. */
  onLeave: () => void;
}

const HEADINGS: Record<AccountRoute, string> = {
  verify: "Verify your email",
  forgot: "Forgot your password?",
  reset: "Choose a new password",
};

/** The success wording: the service's `detail` text when it sends one. */
function successText(answer: unknown, fallback: string): string {
  const detail = (answer as { detail?: unknown } | null | undefined)?.detail;
  return typeof detail === "string" && detail !== "" ? detail : fallback;
}

/** Confirming an e-mail address, asking for a reset link, or choosing a new password. */
export function AccountLinkPage({ route, token, onLeave }: AccountLinkPageProps) {
  const [message, setMessage] = useState<ActionMessage | null>(null);
  const [email, setEmail] = useState("");
  const [newPassword, setNewPassword] = useState("");
  const [pending, setPending] = useState(0);
  // Each request remembers which link it was made for; answers for an earlier link are dropped.
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    setMessage(null);
    setPending(0);
    if (route === "verify") {
      setPending(1);
      publicRequest("/api/v1/auth/verify-email", { token: token ?? "" })
        .then((answer) => mine === generation.current && setMessage({ kind: "ok", text: successText(answer, "Verified.") }))
        .catch((error: unknown) => mine === generation.current && setMessage({ kind: "err", text: errorMessage(error) }))
        .finally(() => mine === generation.current && setPending(0));
    }
    return () => {
      // Unmounted or moved to another link: whatever is on the wire no longer counts.
      generation.current++;
    };
  }, [route, token]);

  async function submit(event: Event) {
    event.preventDefault();
    setMessage(null);
    if (route === "reset" && newPassword.length < PASSWORD_MIN_LENGTH) {
      setMessage({ kind: "err", text: PASSWORD_TOO_SHORT });
      return;
    }
    const mine = generation.current;
    setPending((n) => n + 1);
    try {
      const answer =
        route === "forgot"
          ? await publicRequest("/api/v1/auth/password/forgot", { email })
          : await publicRequest("/api/v1/auth/password/reset", { token: token ?? "", new_password: newPassword });
      if (mine === generation.current) setMessage({ kind: "ok", text: successText(answer, "Done.") });
    } catch (error) {
      if (mine === generation.current) setMessage({ kind: "err", text: errorMessage(error) });
    } finally {
      if (mine === generation.current) setPending((n) => Math.max(0, n - 1));
    }
  }

  function backToSignIn() {
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, "", pathname + search);
    onLeave();
  }

  const busy = pending > 0;
  return (
    <main class="auth-wrap">
      <form class="card auth" onSubmit={submit} aria-labelledby="account-link-heading" aria-busy={busy}>
        <BrandLogo />
        <h1 id="account-link-heading">{HEADINGS[route]}</h1>

        {route === "forgot" && (
          <>
            <HumanCheck onToken={setHumanCheckToken} />
            <label>
              Email
              <input
                type="email"
                required
                autocomplete="email"
                value={email}
                onInput={(e) => setEmail(e.currentTarget.value)}
              />
            </label>
          </>
        )}

        {route === "reset" && (
          <label>
            New password (12+ characters)
            <input
              type="password"
              required
              minLength={PASSWORD_MIN_LENGTH}
              autocomplete="new-password"
              value={newPassword}
              onInput={(e) => setNewPassword(e.currentTarget.value)}
            />
          </label>
        )}

        {route === "verify" && busy && !message && <p class="muted">Checking your link...</p>}
        <MessageLine message={message} />

        {route !== "verify" && (
          // Left enabled while a request runs: a second press sends a second request.
          <button class="btn primary" type="submit">
            {busy ? "Please wait..." : route === "forgot" ? "Send reset link" : "Update password"}
          </button>
        )}

        <button class="link" type="button" onClick={backToSignIn}>
          Back to sign in
        </button>
      </form>
    </main>
  );
}
