/** The entries of the allow-list text: split at blanks, tabs, line breaks and commas. */
export function allowListEntries(text: string): string[] {
  return text.split(/[\s,]+/).filter((piece) => piece !== "");
}

/** Whether `address` is one of the entries as typed (exactly, not as a part of a longer one). */
export function listsAddress(text: string, address: string): boolean {
  return allowListEntries(text).includes(address);
}
