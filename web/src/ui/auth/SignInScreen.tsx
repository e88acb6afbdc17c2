import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../client/ApiError";
import { outboxToken, register as registerAccount, verifyEmail } from "../../client/auth";
import { setHumanCheckToken, signIn, signInWithGoogle } from "../../client/ServiceClient";
import { BrandLogo } from "../widgets/BrandLogo";
import { CheckboxRow } from "../widgets/CheckboxRow";
import { CodeField } from "../widgets/CodeField";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
import { useAction } from "../widgets/useAction";
import { developmentService } from "./developmentService";
import { GoogleSignInButton } from "./GoogleSignInButton";
import { HumanCheck } from "./HumanCheck";
import { PASSWORD_MIN_LENGTH, PASSWORD_TOO_SHORT } from "./passwordRule";

/** The version of the terms a new account accepts. */
export const TERMS_VERSION = "2026-11-15";

type Mode = "login" | "register";

const CODE_PROMPT = "Enter the 6-digit code from your authenticator app.";
const GOOGLE_CODE_PROMPT = "Enter the 6-digit code from your authenticator app to finish signing in with Google.";
// The service answers a wrong code as it answers a missing one; the user needs to know which it was.
const WRONG_CODE = "That code is wrong or has expired. Enter the current 6-digit code from your authenticator app.";

function needsCode(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  const detail = error.detail;
  return typeof detail === "object" && detail !== null && (detail as { error?: unknown }).error === "mfa_required";
}

export interface SignInScreenProps {
  /** Called after a successful sign-in; the frame then loads the account. */
  onSignedIn: () => void;
}

/** Signing in to an existing account, or creating one. */
export function SignInScreen({ onSignedIn }: SignInScreenProps) {
  const [mode, setMode] = useState<Mode>("login");
  const [agreed, setAgreed] = useState(false);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [codeShown, setCodeShown] = useState(false);
  const [verifyToken, setVerifyToken] = useState<string | null>(null);
  const [resetCounter, setResetCounter] = useState(0);
  const [pendingCredential, setPendingCredential] = useState<string | null>(null);
  // One request chain at a time; its message is the form's one feedback line.
  const action = useAction();
  const verification = useAction();
  const codeField = useRef<HTMLInputElement>(null);

  // Laid out and focused in one commit, so digits typed straight away land in it.
  useLayoutEffect(() => {
    if (codeShown) codeField.current?.focus();
  }, [codeShown]);

  const register = mode === "register";

  function googleSignIn(credential: string, withCode: string) {
    if (register && !agreed) {
      action.say("err", "Please tick the box to agree to the Terms first.");
      return;
    }
    void action.run(async () => {
      try {
        await signInWithGoogle(credential, withCode);
      } catch (error) {
        if (!needsCode(error)) throw error;
        setPendingCredential(credential);
        setCodeShown(true);
        throw new Error(withCode === "" ? GOOGLE_CODE_PROMPT : WRONG_CODE);
      }
      onSignedIn();
    });
  }

  async function submit(event: Event) {
    event.preventDefault();
    if (pendingCredential !== null) {
      googleSignIn(pendingCredential, code);
      return;
    }
    if (action.busy) return;
    if (password.length < PASSWORD_MIN_LENGTH) {
      action.say("err", PASSWORD_TOO_SHORT);
      return;
    }
    let started = false;
    await action.run(async () => {
      started = true;
      if (register) {
        await registerAccount({ email, password, accepted_terms: TERMS_VERSION });
        action.say("ok", "Check your email to verify your address, then sign in.");
        if (developmentService) {
          const token = await outboxToken(email, "verify_email");
          if (token) setVerifyToken(token);
        }
        return;
      }
      try {
        await signIn(email, password, code);
      } catch (error) {
        if (!needsCode(error)) throw error;
        setCodeShown(true);
        throw new Error(code === "" ? CODE_PROMPT : WRONG_CODE);
      }
      onSignedIn();
    });
    // A refused code is selected, ready to be typed over.
    if (code !== "") codeField.current?.select();
    // A finished attempt (whatever its outcome) asks the human check for a fresh token.
    if (started) setResetCounter((n) => n + 1);
  }

  function verifyNow() {
    const token = verifyToken;
    if (!token) return;
    void verification.run(async () => {
      try {
        await verifyEmail(token);
      } catch {
        action.say("err", "Verification failed.");
        return;
      }
      setVerifyToken(null);
      setMode("login");
      action.say("ok", "Email verified (dev). You can sign in now.");
    });
  }

  function switchMode() {
    setMode(register ? "login" : "register");
    action.clear();
  }

  const heading = register ? "Create your account" : "Welcome back";
  return (
    <main class="auth-wrap">
      {/* A try stopped by the form's own checks is a new attempt too: the old message goes. */}
      <form class="card auth" onSubmit={submit} onInvalidCapture={action.clear} aria-labelledby="sign-in-heading">
        <BrandLogo />
        <h1 id="sign-in-heading">{heading}</h1>

        {pendingCredential === null && (
          <>
            <Field label="Email" type="email" required autocomplete="username" value={email} onValue={setEmail} />
            <Field
              label="Password"
              type="password"
              required
              minLength={PASSWORD_MIN_LENGTH}
              autocomplete={register ? "new-password" : "current-password"}
              hint={register ? "At least 12 characters. Avoid common words and your email name." : undefined}
              hintId="password-hint"
              value={password}
              onValue={setPassword}
            />
          </>
        )}

        {register && (
          <CheckboxRow class="agree" required checked={agreed} onChange={setAgreed}>
            I am 18 or older and agree to the{" "}
            <a href="/legal/terms.html" target="_blank" rel="noopener noreferrer">
              Terms of Use
            </a>{" "}
            and the{" "}
            <a href="/legal/risk.html" target="_blank" rel="noopener noreferrer">
              Risk Disclosure
            </a>
            . I understand Selmora is not financial advice and that I can lose money.
          </CheckboxRow>
        )}

        <HumanCheck onToken={setHumanCheckToken} resetCounter={resetCounter} />

        {codeShown && (
          <CodeField inputRef={codeField} required value={code} onValue={setCode} />
        )}

        <MessageLine message={action.message} />

        <button class="btn primary" type="submit" disabled={action.busy || (register && !agreed)}>
          {action.busy ? "Please wait..." : register ? "Create account" : "Sign in"}
        </button>

        <GoogleSignInButton
          text={register ? "signup_with" : "signin_with"}
          onCredential={(credential) => googleSignIn(credential, "")}
        />

        {verifyToken !== null && (
          <button class="btn ghost" type="button" disabled={verification.busy} onClick={verifyNow}>
            {verification.busy ? "Verifying..." : "Dev only: verify this email now"}
          </button>
        )}

        {!register && (
          <button class="link" type="button" onClick={() => (window.location.hash = "#/forgot")}>
            Forgot your password?
          </button>
        )}

        <button class="link" type="button" onClick={switchMode}>
          {register ? "Have an account? Sign in" : "New here? Create an account"}
        </button>

        <p class="fine">
          Quantitative stock research and automated trading through your own broker. No guaranteed returns. Not
          financial advice.
        </p>
      </form>
    </main>
  );
}
