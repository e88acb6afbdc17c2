import type { ComponentChildren } from "preact";

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

/** A run of options under a heading; an empty heading leaves them ungrouped. */
export interface OptionGroup {
  label: string;
  options: readonly SelectOption[];
}

export interface SelectFieldProps {
  label: ComponentChildren;
  value: string;
  onValue: (value: string) => void;
  /** Options, or groups of options, in display order. */
  options: readonly (SelectOption | OptionGroup)[];
  disabled?: boolean;
  name?: string;
}

function isGroup(item: SelectOption | OptionGroup): item is OptionGroup {
  return "options" in item;
}

function optionOf(option: SelectOption) {
  return (
    <option key={option.value} value={option.value} disabled={option.disabled}>
      {option.label}
    </option>
  );
}

/** A labelled select whose options may come in groups. */
export function SelectField({ label, value, onValue, options, disabled, name }: SelectFieldProps) {
  return (
    <label>
      {label}
      <select name={name} value={value} disabled={disabled} onChange={(e) => onValue(e.currentTarget.value)}>
        {options.map((item) =>
          isGroup(item) ? (
            item.label === "" ? (
              item.options.map(optionOf)
            ) : (
              <optgroup key={`group:${item.label}`} label={item.label}>
                {item.options.map(optionOf)}
              </optgroup>
            )
          ) : (
            optionOf(item)
          ),
        )}
      </select>
    </label>
  );
}
