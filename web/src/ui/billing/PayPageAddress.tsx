import { useRef, useState } from "preact/hooks";
import { openOutside } from "../widgets/openOutside";

/**
 * The provider page's address while a payment is awaited. The system browser may fail to
 * start, and then nothing opens: the user can copy the address, try opening it again, or
 * give up, which stops the wait and frees the plan buttons.
 */
export function PayPageAddress({ url, onCancel }: { url: string; onCancel: () => void }) {
  const field = useRef<HTMLInputElement>(null);
  const [copied, setCopied] = useState<"yes" | "select" | null>(null);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
      setCopied("yes");
    } catch {
      // No clipboard access: leave the address selected for the keyboard's copy.
      field.current?.focus();
      field.current?.select();
      setCopied("select");
    }
  };

  return (
    <div class="card flat stack sm pay-page">
      <label class="stack xs">
        <span class="muted">No window? Open the payment page from this address:</span>
        <input ref={field} class="input" readOnly value={url} onFocus={(e) => e.currentTarget.select()} />
      </label>
      <div class="row wrap">
        <button type="button" class="btn" onClick={() => void copy()}>
          {copied === "yes" ? "Copied" : "Copy"}
        </button>
        <button type="button" class="btn" onClick={() => openOutside(url)}>
          Open again
        </button>
        <button type="button" class="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        {copied === "select" && <span class="muted">Press Ctrl+C to copy the selected address.</span>}
      </div>
    </div>
  );
}
