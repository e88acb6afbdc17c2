import type { ComponentChildren, Ref } from "preact";
import { useId } from "preact/hooks";

/** The input's own attributes that a field passes on. */
interface InputAttributes {
  type?: "text" | "number" | "password" | "email" | "time" | "date" | "search" | "tel" | "url";
  name?: string;
  required?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  placeholder?: string;
  autocomplete?: string;
  inputMode?: "none" | "text" | "decimal" | "numeric" | "tel" | "search" | "email" | "url";
  minLength?: number;
  maxLength?: number;
  min?: number | string;
  max?: number | string;
  step?: number | string;
  pattern?: string;
  /** Describes what `pattern` wants; the browser shows it when the text does not match. */
  title?: string;
}

export interface FieldProps extends InputAttributes {
  /** The caption above the control; it names the control for assistive technology. */
  label: ComponentChildren;
  value: string;
  /** Called with the text on every keystroke. */
  onValue: (value: string) => void;
  /** A line under the field that the control points to as its description. */
  hint?: ComponentChildren;
  /** The field's own error under it; marks the control invalid. */
  error?: string | null;
  /** The id of the hint line, when something outside refers to it. */
  hintId?: string;
  inputRef?: Ref<HTMLInputElement>;
  /** Takes digits only (a code): anything else typed or pasted is dropped; the numeric keyboard by default. */
  digitsOnly?: boolean;
}

/**
 * A labelled text, number, password, e-mail or time field, with its hint and error.
 * Every other attribute (`type`, `required`, `autocomplete`, `inputMode` …) goes to the input.
 */
export function Field({
  label,
  value,
  onValue,
  hint,
  error,
  hintId,
  inputRef,
  digitsOnly = false,
  type = "text",
  ...input
}: FieldProps) {
  const id = useId();
  const hintFor = hint ? (hintId ?? `${id}-hint`) : undefined;
  const errorFor = error ? `${id}-error` : undefined;
  const describedBy = [hintFor, errorFor].filter(Boolean).join(" ") || undefined;
  return (
    <>
      <label>
        {label}
        <input
          inputMode={digitsOnly ? "numeric" : undefined}
          {...input}
          ref={inputRef}
          // Preact types each input type apart; any one of ours takes the same attributes.
          type={type as "text"}
          value={value}
          aria-describedby={describedBy}
          aria-invalid={error ? "true" : undefined}
          onInput={(e) => {
            const control = e.currentTarget;
            if (digitsOnly) {
              // Written back at once: the state may not change, and then nothing would redraw the control.
              const digits = control.value.replace(/\D+/g, "");
              if (digits !== control.value) control.value = digits;
            }
            onValue(control.value);
          }}
        />
      </label>
      {hint && (
        <p class="hint" id={hintFor}>
          {hint}
        </p>
      )}
      {error && (
        <p class="hint err" id={errorFor}>
          {error}
        </p>
      )}
    </>
  );
}
