import { useCallback, useEffect, useRef } from "preact/hooks";

export const POLL_EVERY_MS = 4000;
export const POLL_LIMIT_MS = 15 * 60 * 1000;

export interface PollPlan<T> {
  /** One confirmation call. */
  ask: () => Promise<T>;
  /** Reads an answer of this poll; true ends the poll. Never called for a stopped or replaced poll. */
  onAnswer: (answer: T) => boolean;
  /** The deadline passed without an ending answer. */
  onTimeout: () => void;
}

/**
 * At most one repeating confirmation poll per view. Starting one stops the one running; a
 * tick is skipped while the previous call is still out, so calls never pile up on a slow
 * service; the deadline is checked on every tick, also while calls fail; answers of a
 * stopped or replaced poll are ignored; the poll stops when the view goes.
 */
export function useConfirmationPoll() {
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  // The number of the running poll; an answer counts only while its number is still this one.
  const current = useRef(0);

  const stop = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
    current.current++;
  }, []);

  useEffect(() => stop, [stop]);

  const start = useCallback(
    <T,>(plan: PollPlan<T>) => {
      stop();
      const mine = current.current;
      const started = Date.now();
      let waiting = false;
      const late = () => Date.now() - started > POLL_LIMIT_MS;
      const timeOut = () => {
        stop();
        plan.onTimeout();
      };
      timer.current = setInterval(() => {
        if (mine !== current.current) return;
        if (waiting) {
          if (late()) timeOut();
          return;
        }
        waiting = true;
        plan.ask().then(
          (answer) => {
            if (mine !== current.current) return;
            waiting = false;
            if (plan.onAnswer(answer)) stop();
            else if (late()) timeOut();
          },
          () => {
            if (mine !== current.current) return;
            waiting = false;
            if (late()) timeOut();
          },
        );
      }, POLL_EVERY_MS);
    },
    [stop],
  );

  return { start, stop };
}
