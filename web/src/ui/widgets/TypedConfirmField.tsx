/** The typed text confirms when it is the phrase exactly, blanks around it aside. */
export function confirmsPhrase(typed: string, phrase: string): boolean {
  return typed.trim() === phrase;
}

export interface TypedConfirmFieldProps {
  /** What the user must type, shown in bold in the caption. */
  phrase: string;
  value: string;
  onValue: (value: string) => void;
}

/** "Type PHRASE to confirm": a deliberate step before something that cannot be taken back lightly. */
export function TypedConfirmField({ phrase, value, onValue }: TypedConfirmFieldProps) {
  return (
    <label>
      <span>
        Type <b>{phrase}</b> to confirm
      </span>
      <input
        type="text"
        autocomplete="off"
        spellcheck={false}
        required
        value={value}
        onInput={(e) => onValue(e.currentTarget.value)}
      />
    </label>
  );
}
