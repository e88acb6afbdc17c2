import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";

/** One line of feedback under an action: success or failure. */
export type ActionMessage = { kind: "ok" | "err"; text: string };

export type Action = {
  busy: boolean;
  message: ActionMessage | null;
  /**
   * Runs `fn` unless one is already running (see `overlap`): clears the message, holds `busy`, then
   * shows the text `fn` returns (if any) as ok, or `errorMessage` of its failure as err.
   * Answers whether it ran and succeeded. Nothing is set once the component is gone.
   */
  run: (fn: () => Promise<string | void>) => Promise<boolean>;
  say: (kind: "ok" | "err", text: string) => void;
  clear: () => void;
};

export type ActionOptions = {
  /**
   * Lets a second run start while one is out (a form whose every press is a request of
   * its own). `busy` then holds until the last run ends; the message of whichever run
   * ends last stands.
   */
  overlap?: boolean;
};

/** The one way a view writes to the service: one busy flag and one feedback line per action. */
export function useAction({ overlap = false }: ActionOptions = {}): Action {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<ActionMessage | null>(null);
  const running = useRef(0);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const run = useCallback(async (fn: () => Promise<string | void>): Promise<boolean> => {
    // A ref, not the state: two clicks in one frame both see busy === false.
    if (running.current > 0 && !overlap) return false;
    running.current++;
    setBusy(true);
    setMessage(null);
    try {
      const text = await fn();
      if (shown.current && text) setMessage({ kind: "ok", text });
      return true;
    } catch (error) {
      if (shown.current) setMessage({ kind: "err", text: errorMessage(error) });
      return false;
    } finally {
      running.current--;
      if (shown.current && running.current === 0) setBusy(false);
    }
  }, [overlap]);

  const say = useCallback((kind: "ok" | "err", text: string) => setMessage({ kind, text }), []);
  const clear = useCallback(() => setMessage(null), []);

  return { busy, message, run, say, clear };
}
