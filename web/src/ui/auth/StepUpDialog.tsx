import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { requestStepUp, setStepUpHandler } from "../../client/ServiceClient";
import { GoogleSignInButton } from "./GoogleSignInButton";

export interface StepUpDialogProps {
  /** The account signs in only with Google: confirm with a fresh Google sign-in instead of a password. */
  googleOnly: boolean;
}

interface Waiter {
  goOn: () => void;
  giveUp: (error: Error) => void;
}

const FOCUSABLE = "input, button, select, textarea, a[href], iframe, [tabindex]:not([tabindex='-1'])";

/**
 * The re-confirmation the service asks for before a sensitive change. While mounted it
 * is the request layer's step-up handler; it shows nothing until a request needs it.
 * Only "Cancel" or a successful confirmation closes it: not Escape, not a click outside.
 */
export function StepUpDialog({ googleOnly }: StepUpDialogProps) {
  const [open, setOpen] = useState(false);
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [openings, setOpenings] = useState(0);
  // Every request waiting on this confirmation; all of them are answered together, none is left hanging.
  const waiters = useRef<Waiter[]>([]);
  const opening = useRef(0);
  const dialog = useRef<HTMLDivElement>(null);
  const firstField = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<Element | null>(null);

  useEffect(() => {
    setStepUpHandler(
      () =>
        new Promise<void>((goOn, giveUp) => {
          waiters.current.push({ goOn, giveUp });
          opening.current++;
          if (!dialog.current) returnFocus.current = document.activeElement;
          setPassword("");
          setCode("");
          setError("");
          setBusy(false);
          setOpen(true);
          setOpenings(opening.current);
        }),
    );
    return () => {
      setStepUpHandler(null);
      settle((w) => w.giveUp(new Error("Cancelled")));
    };
  }, []);

  // Each opening puts the focus in the first field.
  useEffect(() => {
    if (open) firstField.current?.focus();
  }, [open, openings]);

  function settle(answer: (waiter: Waiter) => void) {
    const waiting = waiters.current;
    waiters.current = [];
    waiting.forEach(answer);
  }

  function close() {
    setOpen(false);
    const back = returnFocus.current;
    returnFocus.current = null;
    if (back instanceof HTMLElement && back.isConnected) back.focus();
  }

  async function confirm(withPassword: string, credential: string | null) {
    if (busy) return;
    const attempt = opening.current;
    setBusy(true);
    setError("");
    try {
      await requestStepUp(withPassword, code, credential);
      if (attempt !== opening.current) return;
      close();
      settle((w) => w.goOn());
    } catch (failure) {
      if (attempt === opening.current) {
        setError(errorMessage(failure));
        firstField.current?.focus();
      }
    } finally {
      if (attempt === opening.current) setBusy(false);
    }
  }

  function cancel() {
    close();
    settle((w) => w.giveUp(new Error("Cancelled")));
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Escape") {
      // Deliberately ignored: only Cancel gives up.
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    // Keep the keyboard inside the dialog while it is open.
    const items = Array.from(dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
      (item) => !item.hasAttribute("disabled") && item.getClientRects().length > 0,
    );
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  if (!open) return null;

  return (
    <div
      class="modal-bg top"
      ref={dialog}
      role="dialog"
      aria-modal="true"
      aria-labelledby="step-up-heading"
      aria-describedby="step-up-text"
      onKeyDown={onKeyDown}
    >
      <form
        class="card modal"
        onSubmit={(event) => {
          event.preventDefault();
          void confirm(password, null);
        }}
      >
        <h2 id="step-up-heading">Confirm it's you</h2>
        <p class="muted" id="step-up-text">
          This action changes something important. {googleOnly ? "Confirm below" : "Re-enter your password"} to
          continue (valid for 5 minutes).
        </p>

        {googleOnly ? (
          <>
            <p class="muted">
              Your account signs in with Google, so confirm with Google again (a fresh sign-in, valid for 5 minutes).
            </p>
            <GoogleSignInButton text="continue_with" onCredential={(credential) => void confirm("", credential)} />
          </>
        ) : (
          <label>
            Password
            <input
              ref={firstField}
              type="password"
              required
              autocomplete="current-password"
              value={password}
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
          </label>
        )}

        <label>
          Authenticator code (if you use MFA)
          <input
            ref={googleOnly ? firstField : undefined}
            inputMode="numeric"
            maxLength={6}
            autocomplete="one-time-code"
            value={code}
            onInput={(e) => setCode(e.currentTarget.value)}
          />
        </label>

        {error && (
          <div class="alert err" role="alert">
            {error}
          </div>
        )}

        <div class="row">
          {!googleOnly && (
            // aria-disabled, not disabled: a disabled button would drop the focus out of the dialog.
            <button class="btn primary" type="submit" aria-disabled={busy}>
              {busy ? "Confirming..." : "Confirm"}
            </button>
          )}
          <button class="btn ghost" type="button" onClick={cancel}>
            Cancel
          </button>
        </div>
      </form>
    </div>
  );
}
