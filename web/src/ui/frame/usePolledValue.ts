import { useEffect, useState } from "preact/hooks";

/**
 * Loads a value at once and then every `ms` milliseconds while the component stays,
 * keeping the last success: failures are ignored and leave the shown value as it was.
 * The timer restarts whenever a dependency changes; answers that arrive after the
 * component is gone (or after a restart) are dropped.
 */
export function usePolledValue<T>(load: () => Promise<T>, ms: number, deps: readonly unknown[]): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    let current = true;
    const tick = () => {
      load().then(
        (answer) => {
          if (current) setValue(answer);
        },
        () => {},
      );
    };
    tick();
    const timer = setInterval(tick, ms);
    return () => {
      current = false;
      clearInterval(timer);
    };
    // The caller names what restarts the timer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return value;
}
