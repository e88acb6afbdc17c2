import type { ComponentChildren, RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

const FOCUSABLE = "input, button, select, textarea, a[href], iframe, [tabindex]:not([tabindex='-1'])";

export interface ModalProps {
  /** The id of the element that names the dialog (its heading). */
  labelledBy: string;
  describedBy?: string;
  /** Escape calls this. Without it Escape does nothing: a dialog that only its own buttons may close. */
  onEscape?: () => void;
  /** Above every other dialog (the step-up confirmation). */
  top?: boolean;
  /** Takes the focus when the dialog opens: the field to fill, or the safe button. */
  initialFocus: RefObject<HTMLElement | null>;
  /** The dialog's card, usually a `card modal` box or form. */
  children: ComponentChildren;
}

/**
 * A modal dialog over the whole window: the keyboard stays inside it while it is shown,
 * and the focus goes back to where it was when it goes. It opens with the focus on
 * `initialFocus`.
 */
export function Modal({ labelledBy, describedBy, onEscape, initialFocus, top = false, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  // Read while rendering, before any effect moves the focus into the dialog.
  const [returnTo] = useState(() => document.activeElement);

  // In the commit that shows the dialog, before the next input event: a passive effect runs
  // after a paint, and on a busy machine keys typed into the dialog by then would land in the
  // field it then focuses. Focus already inside (a click on a field) is left where it is.
  useLayoutEffect(() => {
    if (box.current?.contains(document.activeElement)) return;
    initialFocus.current?.focus();
  }, [initialFocus]);

  useEffect(
    () => () => {
      if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
    },
    [returnTo],
  );

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onEscape?.();
      return;
    }
    if (event.key !== "Tab" || !box.current) return;
    const items = Array.from(box.current.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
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

  return (
    <div
      class={top ? "modal-bg top" : "modal-bg"}
      ref={box}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
}
