import type { ComponentChildren } from "preact";

export interface CheckboxRowProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** The text beside the box; it may hold links. */
  children: ComponentChildren;
  required?: boolean;
  disabled?: boolean;
  /** "agree" for the small print of a consent; the plain check-box row otherwise. */
  class?: string;
}

/** A check box with its text beside it, the whole row clickable. */
export function CheckboxRow({ checked, onChange, children, required, disabled, class: className }: CheckboxRowProps) {
  return (
    <label class={className}>
      <input
        type="checkbox"
        required={required}
        disabled={disabled}
        checked={checked}
        onChange={(e) => onChange(e.currentTarget.checked)}
      />
      <span>{children}</span>
    </label>
  );
}
