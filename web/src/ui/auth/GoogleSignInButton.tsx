import { useEffect, useRef, useState } from "preact/hooks";
import { googleConfig } from "../../client/auth";

/** Google's text codes for the button: sign in, registration, step-up. */
export type GoogleButtonText = "signin_with" | "signup_with" | "continue_with";

interface GoogleIdentity {
  initialize(options: {
    client_id: string;
    callback: (answer: { credential?: unknown }) => void;
    ux_mode: "popup";
  }): void;
  renderButton(
    parent: HTMLElement,
    options: { theme: "outline"; size: "large"; text: GoogleButtonText; shape: "pill"; width: number },
  ): void;
}

const GOOGLE_SCRIPT = "https://accounts.google.com/gsi/client";

// Page-wide: one script load, and the one function Google calls, which forwards to the
// button placed or updated last. The service's switch is asked once per page by the client.
let scriptLoad: Promise<GoogleIdentity> | null = null;
let currentReceiver: ((credential: string) => void) | null = null;

function googleIdentity(): GoogleIdentity | null {
  const google = (window as unknown as { google?: { accounts?: { id?: GoogleIdentity } } }).google;
  return google?.accounts?.id ?? null;
}

function loadGoogleScript(): Promise<GoogleIdentity> {
  const present = googleIdentity();
  if (present) return Promise.resolve(present);
  scriptLoad ??= new Promise<GoogleIdentity>((resolve, reject) => {
    const script = document.createElement("script");
    const fail = () => {
      // Forget the attempt so that the next button tries again.
      scriptLoad = null;
      script.remove();
      reject(new Error("Google sign-in failed to load"));
    };
    script.src = GOOGLE_SCRIPT;
    script.async = true;
    script.onload = () => {
      const identity = googleIdentity();
      if (identity) resolve(identity);
      else fail();
    };
    script.onerror = fail;
    document.head.appendChild(script);
  });
  return scriptLoad;
}

export interface GoogleSignInButtonProps {
  /** Called with Google's identity token each time the user completes Google's sign-in. */
  onCredential: (credential: string) => void;
  text?: GoogleButtonText;
}

/**
 * Google's own sign-in button, shown only when the service has Google sign-in switched
 * on and Google's script could be loaded. Until then it takes no room, so a form without
 * Google sign-in never shows the "or" divider.
 */
export function GoogleSignInButton({ onCredential, text = "signin_with" }: GoogleSignInButtonProps) {
  const slot = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);

  // Placed or updated last: this button receives the next credential.
  useEffect(() => {
    currentReceiver = onCredential;
  });
  useEffect(
    () => () => {
      if (currentReceiver === onCredential) currentReceiver = null;
    },
    [onCredential],
  );

  useEffect(() => {
    let gone = false;
    void (async () => {
      try {
        const config = await googleConfig();
        if (!config.enabled || !config.client_id) return;
        const identity = await loadGoogleScript();
        const parent = slot.current;
        if (gone || !parent) return;
        identity.initialize({
          client_id: config.client_id,
          callback: (answer) => {
            if (typeof answer?.credential === "string") currentReceiver?.(answer.credential);
          },
          ux_mode: "popup",
        });
        parent.replaceChildren();
        identity.renderButton(parent, { theme: "outline", size: "large", text, shape: "pill", width: 320 });
        setShown(true);
      } catch {
        // Google unavailable or its button failed to draw: the widget stays hidden.
      }
    })();
    return () => {
      gone = true;
    };
  }, [text]);

  return (
    // The outer box carries no class, so `hidden` really removes it from the layout.
    <div hidden={!shown}>
      <div class="stack sm">
        {shown && <div class="or">or</div>}
        <div class="row" style={{ justifyContent: "center" }}>
          <div role="group" aria-label="Sign in with Google" ref={slot} style={{ display: "inline-block" }} />
        </div>
      </div>
    </div>
  );
}
