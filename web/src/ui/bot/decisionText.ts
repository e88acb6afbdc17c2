// The texts of a decision log row, built once per record.
import type { Decision } from "../../client/types/Decision";

const FILTERED_ACTIONS = new Set(["enter", "exit", "skip"]);

/** Whether the filter "Only entries, exits and skips" lets a record through. */
export function passesFilter(decision: Decision, only: boolean): boolean {
  return !only || FILTERED_ACTIONS.has(decision.action);
}

const timeFormat = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

/** The local date and time in the locale's default form; a text that is no time is shown as sent. */
export function decisionTime(ts: string): string {
  const when = new Date(ts);
  return Number.isNaN(when.getTime()) ? ts : timeFormat.format(when);
}

/** The proposal cell; null when nothing was proposed (the cell then shows the risk note or "none"). */
export function proposalText(proposal: Decision["proposal"] | undefined): string | null {
  if (!proposal?.side) return null;
  const price = Number(proposal.price);
  const priced = proposal.price !== undefined && proposal.price !== null && proposal.price !== "" && Number.isFinite(price) && price !== 0;
  const stop = typeof proposal.stop === "number" && proposal.stop !== 0 ? `, stop ${proposal.stop}` : "";
  return `${proposal.side} ${proposal.qty ?? ""} ${priced ? `@ ${price.toFixed(2)}` : ""}${stop}`;
}

/** The risk engine cell: its verdict and the class it is shown in. */
export function riskVerdict(risk: Decision["risk"] | undefined): { text: string; cls: string } {
  const approved = risk?.approved;
  if (approved === undefined || approved === null) return { text: "n/a", cls: "muted" };
  if (approved === true) return { text: "approved", cls: "up" };
  return { text: `rejected: ${(risk?.reasons ?? []).join(", ").replaceAll("_", " ")}`, cls: "down" };
}

function valueText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value !== null && typeof value === "object") return JSON.stringify(value);
  return String(value);
}

/** Every input but the reasoning, and the order it led to. */
export function inputsText(decision: Decision): string {
  const entries = Object.entries(decision.inputs ?? {})
    .filter(([name]) => name !== "reasoning")
    .map(([name, value]) => `${name.replaceAll("_", " ")} = ${valueText(value)}`);
  const order =
    decision.order_id !== undefined && decision.order_id !== null && decision.order_id !== ""
      ? ` · order ${String(decision.order_id)}`
      : "";
  return `Inputs: ${entries.join(" · ")}${order}`;
}

/** The log's columns, as the table heads them. */
export const DECISION_COLUMNS = ["Time", "Symbol", "Action", "Proposal", "Risk engine", "Order", "Mode"];

/** One record as an exported row: the cells the table shows, the time as the service sent it. */
export function decisionRow(d: Decision): (string | null)[] {
  return [
    d.ts,
    d.symbol,
    d.action,
    proposalText(d.proposal) ?? (d.risk?.note || "none"),
    riskVerdict(d.risk).text,
    d.order_state ?? null,
    d.mode,
  ];
}
