import type { JSX } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { ConfirmDialog } from "./ConfirmDialog";
import type { ConfirmQuestion } from "./ConfirmDialog";

/**
 * Asks a yes/no question in our own dialog: `ask` resolves true or false once the user
 * answers. Place the returned element anywhere in the view. A second question while
 * one is open answers the first no; a view that goes answers its open question no.
 */
export function useConfirm(): [JSX.Element | null, (question: ConfirmQuestion) => Promise<boolean>] {
  const [open, setOpen] = useState<{ question: ConfirmQuestion; answer: (yes: boolean) => void; n: number } | null>(null);
  const asked = useRef(0);
  const pending = useRef<((yes: boolean) => void) | null>(null);

  useEffect(() => () => pending.current?.(false), []);

  const ask = useCallback(
    (question: ConfirmQuestion) =>
      new Promise<boolean>((resolve) => {
        pending.current?.(false);
        const answer = (yes: boolean) => {
          if (pending.current !== answer) return;
          pending.current = null;
          setOpen(null);
          resolve(yes);
        };
        pending.current = answer;
        setOpen({ question, answer, n: ++asked.current });
      }),
    [],
  );

  const dialog = open ? <ConfirmDialog key={open.n} {...open.question} onAnswer={open.answer} /> : null;
  return [dialog, ask];
}
