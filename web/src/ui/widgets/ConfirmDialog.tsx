import { useId, useRef } from "preact/hooks";
import { Modal } from "./Modal";

export interface ConfirmQuestion {
  title: string;
  text: string;
  /** The button that goes ahead, e.g. "Delete strategy". */
  confirm: string;
  /** Defaults to "Cancel". */
  cancel?: string;
  /** Draws the go-ahead button as dangerous. */
  danger?: boolean;
}

export interface ConfirmDialogProps extends ConfirmQuestion {
  onAnswer: (yes: boolean) => void;
}

/**
 * Our own yes/no question; the desktop window shows no browser `confirm`. Opens with the
 * focus on the safe button; Escape answers no.
 */
export function ConfirmDialog({ title, text, confirm, cancel = "Cancel", danger = false, onAnswer }: ConfirmDialogProps) {
  const id = useId();
  const safe = useRef<HTMLButtonElement>(null);
  return (
    <Modal labelledBy={`${id}-title`} describedBy={`${id}-text`} initialFocus={safe} onEscape={() => onAnswer(false)}>
      <div class="card modal">
        <h2 id={`${id}-title`}>{title}</h2>
        <p class="muted" id={`${id}-text`}>
          {text}
        </p>
        <div class="row">
          <button type="button" class={danger ? "btn danger" : "btn primary"} onClick={() => onAnswer(true)}>
            {confirm}
          </button>
          <button type="button" class="btn ghost" ref={safe} onClick={() => onAnswer(false)}>
            {cancel}
          </button>
        </div>
      </div>
    </Modal>
  );
}
