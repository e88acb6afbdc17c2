import type { ComponentChildren, Ref } from "preact";
import { Field } from "./Field";

export interface CodeFieldProps {
  /** Defaults to "Authenticator code". */
  label?: ComponentChildren;
  value: string;
  onValue: (value: string) => void;
  required?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}

/**
 * The six digits of an authenticator app: digits only (anything else typed or pasted is
 * dropped), the numeric keyboard, and the browser's one-time-code autofill.
 */
export function CodeField({ label = "Authenticator code", value, onValue, required, inputRef }: CodeFieldProps) {
  return (
    <Field
      label={label}
      inputRef={inputRef}
      required={required}
      digitsOnly
      pattern="[0-9]{6}"
      title="Six digits"
      maxLength={6}
      autocomplete="one-time-code"
      placeholder="123456"
      value={value}
      onValue={onValue}
    />
  );
}
