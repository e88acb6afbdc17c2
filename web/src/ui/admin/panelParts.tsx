import type { ActionMessage } from "../widgets/useAction";

/** "(current: {id})" after a label, when the service holds an id for it. */
export function CurrentId({ id }: { id: string | undefined }) {
  if (!id) return null;
  return <small class="muted">(current: {id})</small>;
}

/** A settings panel's message: an ok or err alert that is announced politely. */
export function StatusLine({ message }: { message: ActionMessage | null }) {
  if (!message) return null;
  return (
    <div class={message.kind === "ok" ? "alert ok" : "alert err"} role="status">
      {message.text}
    </div>
  );
}
