import { useState } from "preact/hooks";
import { forgotPassword, outboxToken, resetPassword, verifyEmail } from "../../client/auth";
import { errorMessage } from "../../client/errorMessage";
import { setHumanCheckToken } from "../../client/ServiceClient";
import type { AccountNotice } from "../../client/types/Auth";
import { BrandLogo } from "../widgets/BrandLogo";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import type { AccountRoute } from "./accountLink";
import { developmentService } from "./developmentService";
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
function successText(answer: AccountNotice | null | undefined, fallback: string): string {
  const detail = answer?.detail;
  return typeof detail === "string" && detail !== "" ? detail : fallback;
}

/** Confirming an e-mail address, asking for a reset link, or choosing a new password. */
export function AccountLinkPage({ route, token, onLeave }: AccountLinkPageProps) {
  const [email, setEmail] = useState("");
  const [newPassword, setNewPassword] = useState("");
  // A verify link is checked as soon as it is shown, and again for another link; answers for a link already left are dropped.
  const verification = useLoad(
    () => (route === "verify" ? verifyEmail(token ?? "") : Promise.resolve(null)),
    [route, token],
  );
  // Every press is a request of its own: the button stays enabled while one runs.
  const action = useAction({ overlap: true });
  // A development service's outbox holds the mailed reset link: the page can open it itself.
  const [resetToken, setResetToken] = useState<string | null>(null);

  function submit(event: Event) {
    event.preventDefault();
    if (route === "reset" && newPassword.length < PASSWORD_MIN_LENGTH) {
      action.say("err", PASSWORD_TOO_SHORT);
      return;
    }
    void action.run(async () => {
      if (route === "reset") return successText(await resetPassword(token ?? "", newPassword), "Done.");
      const answer = await forgotPassword(email);
      if (developmentService) setResetToken(await outboxToken(email, "reset_password"));
      return successText(answer, "Done.");
    });
  }

  // The frame reads the new fragment and shows the new-password page for the token.
  function openResetLink() {
    if (resetToken) window.location.hash = `#/reset?token=${resetToken}`;
  }

  function backToSignIn() {
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, "", pathname + search);
    onLeave();
  }

  const verifying = route === "verify" && verification.loading;
  const verified =
    route !== "verify" || verification.loading
      ? null
      : verification.error !== undefined
        ? ({ kind: "err", text: errorMessage(verification.error) } as const)
        : ({ kind: "ok", text: successText(verification.data, "Verified.") } as const);
  const message = action.message ?? verified;
  const busy = verifying || action.busy;
  return (
    <main class="auth-wrap">
      <form
        class="card auth"
        onSubmit={submit}
        // A try stopped by the form's own checks is a new attempt: the old message goes.
        onInvalidCapture={action.clear}
        aria-labelledby="account-link-heading"
        aria-busy={busy}
      >
        <BrandLogo />
        <h1 id="account-link-heading">{HEADINGS[route]}</h1>

        {route === "forgot" && (
          <>
            <HumanCheck onToken={setHumanCheckToken} />
            <Field label="Email" type="email" required autocomplete="email" value={email} onValue={setEmail} />
          </>
        )}

        {route === "reset" && (
          <Field
            label="New password (12+ characters)"
            type="password"
            required
            minLength={PASSWORD_MIN_LENGTH}
            autocomplete="new-password"
            value={newPassword}
            onValue={setNewPassword}
          />
        )}

        {verifying && !message && <p class="muted">Checking your link...</p>}
        <MessageLine message={message} />

        {route !== "verify" && (
          <button class="btn primary" type="submit">
            {busy ? "Please wait..." : route === "forgot" ? "Send reset link" : "Update password"}
          </button>
        )}

        {route === "forgot" && resetToken !== null && (
          <button class="btn ghost" type="button" onClick={openResetLink}>
            Dev only: open the reset link now
          </button>
        )}

        <button class="link" type="button" onClick={backToSignIn}>
          Back to sign in
        </button>
      </form>
    </main>
  );
}
