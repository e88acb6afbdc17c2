// The desktop program's channel, present only inside its window: desktop notifications and
// saving a table where the user chooses. The page never touches files itself; in a plain
// browser there is no channel and every call here is a no-op (callers hide what needs it).

/** The notifications the program knows; anything else it refuses. */
export type DesktopNotificationKind = "approvals" | "kill_switch" | "strategy_paused";

/** The tables the program saves, each under its own file name. */
export type ExportView = "decisions" | "backtest_trades" | "holdings" | "billing";

/** A cell of an exported table: numbers stay numbers in the file, null is an empty cell. */
export type CsvCell = string | number | null;

interface Channel {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebKitHost {
  webkit?: { messageHandlers?: Record<string, Channel | undefined> };
}

function channel(): Channel | undefined {
  return (globalThis as WebKitHost).webkit?.messageHandlers?.selmora;
}

/** Whether the page runs inside the desktop program. */
export function hasDesktopChannel(): boolean {
  return channel() !== undefined;
}

/** The program's limit on a notification's text, in characters. */
export const NOTIFICATION_TEXT_LIMIT = 200;

/**
 * Asks the program for a desktop notification. It shows one only while its window is not
 * focused, and one of a kind a minute at most; a refusal is the program's to log.
 */
export async function notifyDesktop(kind: DesktopNotificationKind, text: string): Promise<void> {
  const target = channel();
  if (!target) return;
  const chars = [...text];
  const fitted = chars.length > NOTIFICATION_TEXT_LIMIT ? chars.slice(0, NOTIFICATION_TEXT_LIMIT - 1).join("") + "…" : text;
  try {
    await target.postMessage({ type: "notify", kind, text: fitted });
  } catch {
    // Refused (too soon after the last one of the kind): nothing for the page to do.
  }
}

/**
 * Hands a table to the program, which asks where to save it. Answers the saved file's name,
 * or null when the user closed the dialog; fails with the program's reason otherwise.
 */
export async function exportCsv(
  view: ExportView,
  columns: string[],
  rows: CsvCell[][],
): Promise<string | null> {
  const target = channel();
  if (!target) throw new Error("Exporting files needs the desktop program.");
  const answer = String(await target.postMessage({ type: "export", view, columns, rows }));
  if (answer === "cancelled") return null;
  return answer.replace(/^saved /, "");
}

/** The event the program raises when a clicked notification names a tab to show. */
export const SHOW_VIEW_EVENT = "selmora:show-view";
