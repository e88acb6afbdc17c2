/**
 * The rule every name a user gives follows (strategies, watchlists, broker connections), the
 * same the service applies: trimmed; no control characters and none that change the direction of
 * text; not blank, also not when only invisible characters remain; at most 100 characters.
 */
export const MAX_NAME_CHARACTERS = 100;

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;
const DIRECTION = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
const INVISIBLE = "\\u00ad\\u180e\\u200b-\\u200d\\u2060\\ufeff";
const ENDS = new RegExp(`^[\\s${INVISIBLE}]+|[\\s${INVISIBLE}]+$`, "gu");
const ONLY_BLANK = new RegExp(`^[\\s${INVISIBLE}]*$`, "u");

export type NameCheck = { ok: true; name: string } | { ok: false; problem: string };

/** The name as the service will keep it, or the sentence that refuses it; `blank` names an empty one. */
export function checkName(text: string, blank: string): NameCheck {
  const name = text.replace(ENDS, "");
  if (CONTROL.test(name)) return { ok: false, problem: "The name cannot contain control characters." };
  if (DIRECTION.test(name))
    return { ok: false, problem: "The name cannot contain characters that change the direction of text." };
  if (ONLY_BLANK.test(name)) return { ok: false, problem: blank };
  if ([...name].length > MAX_NAME_CHARACTERS)
    return { ok: false, problem: `The name can be at most ${String(MAX_NAME_CHARACTERS)} characters.` };
  return { ok: true, name };
}
