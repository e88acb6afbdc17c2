import { useEffect } from "preact/hooks";

interface TurnstileApi {
  reset?: () => void;
}

export interface HumanCheckProps {
  /** Receives the human-check token; this slot never produces one. */
  onToken: (token: string) => void;
  /** A change asks an existing challenge widget to start over. */
  resetCounter?: number;
}

/**
 * The slot for the Cloudflare Turnstile human check. It is inert: it takes no room,
 * loads no script and never hands out a token, so the request layer never sends the
 * human-check header. The slot is kept so a real widget can be placed here later.
 */
export function HumanCheck({ resetCounter }: HumanCheckProps) {
  useEffect(() => {
    if (resetCounter === undefined) return;
    // No widget is ever rendered, so this finds none; kept for a real widget's sake.
    const turnstile = (window as unknown as { turnstile?: TurnstileApi }).turnstile;
    try {
      turnstile?.reset?.();
    } catch {
      // A broken third-party widget must not take the form down.
    }
  }, [resetCounter]);
  return null;
}
