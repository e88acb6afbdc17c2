import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import { requestStepUp, setStepUpHandler } from "../../client/ServiceClient";
import { CodeField } from "../widgets/CodeField";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
import { Modal } from "../widgets/Modal";
import { GoogleSignInButton } from "./GoogleSignInButton";

export interface StepUpDialogProps {
  /** The account signs in only with Google: confirm with a fresh Google sign-in instead of a password. */
  googleOnly: boolean;
}

interface Waiter {
  goOn: () => void;
  giveUp: (error: Error) => void;
}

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
  const firstField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setStepUpHandler(
      () =>
        new Promise<void>((goOn, giveUp) => {
          waiters.current.push({ goOn, giveUp });
          opening.current++;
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

  // Each opening puts the focus in the first field, in the commit that shows it (see Modal).
  useLayoutEffect(() => {
    if (open) firstField.current?.focus();
  }, [open, openings]);

  function settle(answer: (waiter: Waiter) => void) {
    const waiting = waiters.current;
    waiters.current = [];
    waiting.forEach(answer);
  }

  // The modal hands the focus back to where it was.
  function close() {
    setOpen(false);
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

  if (!open) return null;

  return (
    // Escape does nothing here: only Cancel gives up.
    <Modal top labelledBy="step-up-heading" describedBy="step-up-text" initialFocus={firstField}>
      <form
        class="card modal"
        // A try stopped by the form's own checks is a new attempt: the old error goes.
        onInvalidCapture={() => setError("")}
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
          <Field
            label="Password"
            inputRef={firstField}
            type="password"
            required
            autocomplete="current-password"
            value={password}
            onValue={setPassword}
          />
        )}

        <CodeField
          label="Authenticator code (if you use MFA)"
          inputRef={googleOnly ? firstField : undefined}
          value={code}
          onValue={setCode}
        />

        <MessageLine message={error ? { kind: "err", text: error } : null} />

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
    </Modal>
  );
}
