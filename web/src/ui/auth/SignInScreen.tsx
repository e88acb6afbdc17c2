import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../client/ApiError";
import { errorMessage } from "../../client/errorMessage";
import { publicRequest, rawRequest, setHumanCheckToken, signIn, signInWithGoogle } from "../../client/ServiceClient";
import { MessageLine } from "../widgets/MessageLine";
import type { ActionMessage } from "../widgets/useAction";
import { BrandLogo } from "../widgets/BrandLogo";
import { developmentService } from "./developmentService";
import { GoogleSignInButton } from "./GoogleSignInButton";
import { HumanCheck } from "./HumanCheck";
import { PASSWORD_MIN_LENGTH, PASSWORD_TOO_SHORT } from "./passwordRule";

/** The version of the terms a new account accepts. */
export const TERMS_VERSION = "2026-11-15";

type Mode = "login" | "register";

function needsCode(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  const detail = error.detail;
  return typeof detail === "object" && detail !== null && (detail as { error?: unknown }).error === "mfa_required";
}

/** The token of the first verification mail in a development outbox answer, if any. */
function verificationToken(outbox: unknown): string | null {
  if (!Array.isArray(outbox)) return null;
  const mail: unknown = outbox.find(
    (item: unknown) => typeof item === "object" && item !== null && (item as { template?: unknown }).template === "verify_email",
  );
  const token = (mail as { payload?: { token?: unknown } } | undefined)?.payload?.token;
  return typeof token === "string" && token !== "" ? token : null;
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
  const [message, setMessage] = useState<ActionMessage | null>(null);
  const [busy, setBusy] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [verifyToken, setVerifyToken] = useState<string | null>(null);
  const [resetCounter, setResetCounter] = useState(0);
  const [pendingCredential, setPendingCredential] = useState<string | null>(null);

  // The main button runs one request chain at a time; state alone lags a fast double Enter.
  const running = useRef(false);
  const shown = useRef(true);
  const codeField = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  useEffect(() => {
    if (codeShown) codeField.current?.focus();
  }, [codeShown]);

  const register = mode === "register";
  const say = (kind: ActionMessage["kind"], text: string) => {
    if (shown.current) setMessage({ kind, text });
  };

  async function googleSignIn(credential: string, withCode: string) {
    if (register && !agreed) {
      say("err", "Please tick the box to agree to the Terms first.");
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await signInWithGoogle(credential, withCode);
      if (!shown.current) return;
      onSignedIn();
    } catch (error) {
      if (needsCode(error)) {
        if (shown.current) {
          setPendingCredential(credential);
          setCodeShown(true);
        }
        say("err", "Enter the 6-digit code from your authenticator app to finish signing in with Google.");
      } else {
        say("err", errorMessage(error));
      }
    } finally {
      if (shown.current) setBusy(false);
    }
  }

  async function registerAccount() {
    await publicRequest("/api/v1/auth/register", { email, password, accepted_terms: TERMS_VERSION });
    say("ok", "Check your email to verify your address, then sign in.");
    if (!developmentService) return;
    try {
      const answer = await rawRequest(`/api/v1/dev/outbox?to=${encodeURIComponent(email)}`, {}, false);
      if (!answer.ok) return;
      const token = verificationToken(await answer.json());
      if (token && shown.current) setVerifyToken(token);
    } catch {
      // No outbox: not a development service after all.
    }
  }

  async function submit(event: Event) {
    event.preventDefault();
    if (pendingCredential !== null) {
      await googleSignIn(pendingCredential, code);
      return;
    }
    if (running.current) return;
    if (password.length < PASSWORD_MIN_LENGTH) {
      say("err", PASSWORD_TOO_SHORT);
      return;
    }
    running.current = true;
    setBusy(true);
    setMessage(null);
    try {
      if (register) {
        await registerAccount();
      } else {
        await signIn(email, password, code);
        if (shown.current) onSignedIn();
      }
    } catch (error) {
      if (needsCode(error)) {
        if (shown.current) setCodeShown(true);
        say("err", "Enter the 6-digit code from your authenticator app.");
      } else {
        say("err", errorMessage(error));
      }
    } finally {
      running.current = false;
      if (shown.current) {
        setBusy(false);
        setResetCounter((n) => n + 1);
      }
    }
  }

  async function verifyNow() {
    if (!verifyToken || verifying) return;
    setVerifying(true);
    try {
      const answer = await rawRequest("/api/v1/auth/verify-email", { method: "POST", body: { token: verifyToken } }, false);
      if (!answer.ok) throw new Error("refused");
      if (!shown.current) return;
      setVerifyToken(null);
      setMode("login");
      say("ok", "Email verified (dev). You can sign in now.");
    } catch {
      say("err", "Verification failed.");
    } finally {
      if (shown.current) setVerifying(false);
    }
  }

  function switchMode() {
    setMode(register ? "login" : "register");
    setMessage(null);
  }

  const heading = register ? "Create your account" : "Welcome back";
  return (
    <main class="auth-wrap">
      <form class="card auth" onSubmit={submit} aria-labelledby="sign-in-heading">
        <BrandLogo />
        <h1 id="sign-in-heading">{heading}</h1>

        {pendingCredential === null && (
          <>
            <label>
              Email
              <input
                type="email"
                required
                autocomplete="username"
                value={email}
                onInput={(e) => setEmail(e.currentTarget.value)}
              />
            </label>
            <label>
              Password
              <input
                type="password"
                required
                minLength={PASSWORD_MIN_LENGTH}
                autocomplete={register ? "new-password" : "current-password"}
                aria-describedby={register ? "password-hint" : undefined}
                value={password}
                onInput={(e) => setPassword(e.currentTarget.value)}
              />
            </label>
          </>
        )}

        {register && (
          <>
            <p class="hint" id="password-hint">
              At least 12 characters. Avoid common words and your email name.
            </p>
            <label class="agree">
              <input
                type="checkbox"
                required
                checked={agreed}
                onChange={(e) => setAgreed(e.currentTarget.checked)}
              />
              <span>
                I am 18 or older and agree to the{" "}
                <a href="/legal/terms.html" target="_blank" rel="noopener noreferrer">
                  Terms of Use
                </a>{" "}
                and the{" "}
                <a href="/legal/risk.html" target="_blank" rel="noopener noreferrer">
                  Risk Disclosure
                </a>
                . I understand Selmora is not financial advice and that I can lose money.
              </span>
            </label>
          </>
        )}

        <HumanCheck onToken={setHumanCheckToken} resetCounter={resetCounter} />

        {codeShown && (
          <label>
            Authenticator code
            <input
              ref={codeField}
              inputMode="numeric"
              maxLength={6}
              autocomplete="one-time-code"
              value={code}
              onInput={(e) => setCode(e.currentTarget.value)}
            />
          </label>
        )}

        <MessageLine message={message} />

        <button class="btn primary" type="submit" disabled={busy || (register && !agreed)}>
          {busy ? "Please wait..." : register ? "Create account" : "Sign in"}
        </button>

        <GoogleSignInButton
          text={register ? "signup_with" : "signin_with"}
          onCredential={(credential) => void googleSignIn(credential, "")}
        />

        {verifyToken !== null && (
          <button class="btn ghost" type="button" disabled={verifying} onClick={() => void verifyNow()}>
            {verifying ? "Verifying..." : "Dev only: verify this email now"}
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
