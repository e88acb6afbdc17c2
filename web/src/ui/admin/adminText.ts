// How the console words the service's health fields.

/** The style class of a status word: ok is up, unknown and never_run are muted, anything else is down. */
export function healthClass(status: string): "up" | "muted" | "down" {
  if (status === "ok") return "up";
  if (status === "unknown" || status === "never_run") return "muted";
  return "down";
}

/** A security counter's name for people: its first "auth.", "risk." and "admin." gone, underscores as blanks. */
export function securityLabel(name: string): string {
  return name.replace("auth.", "").replace("risk.", "").replace("admin.", "").replaceAll("_", " ");
}

/** An event's line: date and time to the second, the action, and its address when it has one. */
export function securityEventLine(event: { ts: string; action: string; ip?: string }): string {
  return `${event.ts.slice(0, 19).replace("T", " ")} · ${event.action} ${event.ip ?? ""}`;
}

/** A source id for people: underscores as blanks. */
export function sourceLabel(id: string): string {
  return id.replaceAll("_", " ");
}

/** The time of day of a date-time text in the user's own format; the text itself when it is no date. */
export function timeOfDay(text: string): string {
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleTimeString();
}
