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
}

/**
 * A labelled text, number, password, e-mail or time field, with its hint and error.
 * Every other attribute (`type`, `required`, `autocomplete`, `inputMode` …) goes to the input.
 */
export function Field({ label, value, onValue, hint, error, hintId, inputRef, type = "text", ...input }: FieldProps) {
  const id = useId();
  const hintFor = hint ? (hintId ?? `${id}-hint`) : undefined;
  const errorFor = error ? `${id}-error` : undefined;
  const describedBy = [hintFor, errorFor].filter(Boolean).join(" ") || undefined;
  return (
    <>
      <label>
        {label}
        <input
          {...input}
          ref={inputRef}
          // Preact types each input type apart; any one of ours takes the same attributes.
          type={type as "text"}
          value={value}
          aria-describedby={describedBy}
          aria-invalid={error ? "true" : undefined}
          onInput={(e) => onValue(e.currentTarget.value)}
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
