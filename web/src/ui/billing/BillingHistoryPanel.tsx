import { getBillingHistory, getInvoices } from "../../client/billing";
import type { CsvCell } from "../../client/desktop";
import type { BillingEvent, Invoice } from "../../client/types/Billing";
import { ExportCsvButton } from "../widgets/ExportCsvButton";
import { formatDate } from "../widgets/format";
import { useLoad } from "../widgets/useLoad";
import { ScrollTable } from "../widgets/ScrollTable";

/** The providers' event names in plain words; events without a label are not shown. A map, so that
 * a kind such as "constructor" finds nothing inherited. */
export const billingEventLabels: ReadonlyMap<string, string> = new Map([
  ["invoice.paid", "Payment received"],
  ["PAYMENT.SALE.COMPLETED", "Payment received"],
  ["invoice.payment_failed", "Payment failed"],
  ["BILLING.SUBSCRIPTION.PAYMENT.FAILED", "Payment failed"],
  ["charge.refunded", "Refund"],
  ["refund.issued", "Refund"],
  ["plan.changed", "Plan changed"],
  ["checkout.confirmed", "Subscription started"],
  ["subscription.confirmed", "Subscription started"],
  ["customer.subscription.deleted", "Subscription ended"],
]);

const cents = (value: number) => (Math.abs(value) / 100).toFixed(2);

const EVENT_COLUMNS = ["Date", "What", "Amount", "Currency", "Via"];

/** The local day of a time as YYYY-MM-DD, the form every spreadsheet reads as a date. */
function localDay(at: string): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return at;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${String(when.getFullYear())}-${two(when.getMonth() + 1)}-${two(when.getDate())}`;
}

// The amount as a number (as shown: no sign; the label tells a refund from a payment), its
// currency in a column of its own.
const eventRow = (event: BillingEvent): CsvCell[] => [
  localDay(event.at),
  `${billingEventLabels.get(event.kind) ?? event.kind}${event.note ? ` (${event.note})` : ""}`,
  event.amount_cents ? Math.abs(event.amount_cents) / 100 : null,
  event.amount_cents ? (event.currency ?? "").toUpperCase() : null,
  event.provider ?? null,
];

// Each call fails on its own, silently: the panel shows what the other one gave.
const quietly = <T,>(load: () => Promise<T[]>) => () => load().catch((): T[] => []);

/** The account's billing events and invoices; absent when there is nothing to show. */
export function BillingHistoryPanel() {
  const history = useLoad(quietly<BillingEvent>(getBillingHistory), []);
  const invoiceList = useLoad(quietly<Invoice>(getInvoices), []);
  const events = (Array.isArray(history.data) ? history.data : []).filter(
    (event) => billingEventLabels.has(event.kind),
  );
  const invoices = Array.isArray(invoiceList.data) ? invoiceList.data : [];
  if (events.length === 0 && invoices.length === 0) return null;
  return (
    <section class="card stack sm" aria-labelledby="billing-history">
      <div class="row between">
        <h2 id="billing-history">Billing history</h2>
        {events.length > 0 && (
          <ExportCsvButton view="billing" columns={EVENT_COLUMNS} rows={() => events.map(eventRow)} />
        )}
      </div>
      {events.length > 0 && (
        <ScrollTable label="Payments list">
          <thead>
            <tr>
              <th scope="col">Date</th>
              <th scope="col">What</th>
              <th scope="col">Amount</th>
              <th scope="col">Via</th>
            </tr>
          </thead>
          <tbody>
            {events.map((event, i) => (
              <tr key={i}>
                <td>{formatDate(event.at)}</td>
                <td>
                  {billingEventLabels.get(event.kind)}
                  {event.note ? ` (${event.note})` : ""}
                </td>
                <td>
                  {event.amount_cents ? `${cents(event.amount_cents)} ${(event.currency ?? "").toUpperCase()}` : ""}
                </td>
                <td class="muted">{event.provider}</td>
              </tr>
            ))}
          </tbody>
        </ScrollTable>
      )}
      {invoices.length > 0 && (
        <>
          <h3>Invoices</h3>
          {invoices.map((invoice, i) => (
            <div class="row between" key={i}>
              <span>
                {invoice.number || "Invoice"} · {invoice.status} · {cents(invoice.amount_paid_cents)}{" "}
                {(invoice.currency ?? "").toUpperCase()}
              </span>
              {invoice.url && (
                <a class="link" href={invoice.url} target="_blank" rel="noopener noreferrer">
                  View
                </a>
              )}
            </div>
          ))}
        </>
      )}
    </section>
  );
}
