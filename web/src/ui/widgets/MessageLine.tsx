import type { ActionMessage } from "./useAction";

/** The feedback line of an action: nothing, or an alert of kind ok or err. */
export function MessageLine({ message }: { message: ActionMessage | null }) {
  if (!message) return null;
  return (
    <div class={`alert ${message.kind}`} role="alert">
      {message.text}
    </div>
  );
}
