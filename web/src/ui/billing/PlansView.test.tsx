import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as billing from "../../client/billing";
import type { BillingStatus, PlanTerms } from "../../client/types/Billing";
import { renderInFrame } from "../../testing/renderInFrame";
import { PlansView } from "./PlansView";

vi.mock("../../client/billing", () => ({
  getBillingStatus: vi.fn(),
  startCheckout: vi.fn(),
  confirmCheckout: vi.fn(),
  changePlan: vi.fn(),
  stopPayPalRenewal: vi.fn(),
  openPortal: vi.fn(),
  getBillingHistory: vi.fn(),
  getInvoices: vi.fn(),
}));
const api = vi.mocked(billing);

const terms = (price: number): PlanTerms => ({
  price_usd_month: price,
  tagline: "t",
  max_strategies: 1,
  backtest_range: "1y",
  max_backtest_symbols: 1,
  max_watchlists: 1,
  max_broker_connections: 1,
  advanced_stats: false,
  walk_forward: false,
  correlation: false,
  monte_carlo: false,
  extended_reporting: false,
});

const status = (over: Partial<BillingStatus> = {}): BillingStatus => ({
  plan: "free",
  configured: true,
  mode: "test",
  available: { pro: true, max: true, ultra: true },
  paypal: { configured: true, mode: "sandbox", available: { pro: true, max: true, ultra: true } },
  plans: { pro: terms(19), max: terms(49), ultra: terms(99) },
  note: "",
  ...over,
});

const flush = () => act(async () => { await vi.advanceTimersByTimeAsync(0); });
const tick = (ms = 4000) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });
const never = () => new Promise<never>(() => {});
const maxCard = () => screen.getByRole("region", { name: "Max" });

let opened: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(api)) fn.mockReset();
  api.getBillingStatus.mockResolvedValue(status());
  api.getBillingHistory.mockResolvedValue([]);
  api.getInvoices.mockResolvedValue([]);
  opened = vi.fn();
  vi.stubGlobal("open", opened);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it("shows a plan that failed to load with Retry, and Retry shows the plans", async () => {
  api.getBillingStatus.mockRejectedValueOnce(new Error("Service down"));
  renderInFrame(<PlansView />);
  await flush();
  expect(screen.getByRole("alert").textContent).toBe("Service down");
  fireEvent.click(screen.getByRole("button", { name: "Retry" }));
  await flush();
  expect(screen.queryByRole("alert")).toBeNull();
  expect(maxCard()).toBeTruthy();
});

async function startCardCheckout() {
  const view = renderInFrame(<PlansView />);
  await flush();
  const card = maxCard().querySelector<HTMLButtonElement>("button.btn:not(.paypal)")!;
  fireEvent.click(card);
  fireEvent.click(card); // a double click opens one checkout
  await flush();
  return view;
}

describe("PlansView confirmation poll", () => {
  it("opens one provider page without an opener, then one poll that ends on paid", async () => {
    api.startCheckout.mockResolvedValue({ url: "https://pay.example/c/1", id: "cs_1" });
    api.confirmCheckout.mockResolvedValueOnce({ status: "pending" }).mockResolvedValueOnce({ status: "paid" });
    const { frame } = await startCardCheckout();
    expect(api.startCheckout).toHaveBeenCalledTimes(1);
    expect(opened).toHaveBeenCalledWith("https://pay.example/c/1", "_blank", "noopener,noreferrer");
    expect(screen.getByRole("status").textContent).toMatch(/^Complete the payment in the window that opened/);
    expect(vi.getTimerCount()).toBe(1);
    await tick();
    await tick();
    expect(api.confirmCheckout).toHaveBeenCalledWith("card", "cs_1");
    expect(screen.getByRole("status").textContent).toBe("You are now on Max. Thank you!");
    expect(frame.reloadMe).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("skips ticks while a call is out, times out on schedule and stops when the view goes", async () => {
    api.startCheckout.mockResolvedValue({ url: "https://pay.example/c/2", id: "cs_2" });
    api.confirmCheckout.mockImplementation(never);
    const view = await startCardCheckout();
    await tick(4000 * 5);
    expect(api.confirmCheckout).toHaveBeenCalledTimes(1);
    await tick(15 * 60 * 1000);
    expect(screen.getByRole("status").textContent).toBe("Still waiting. If you paid, press Refresh in a minute.");
    expect(vi.getTimerCount()).toBe(0);

    api.confirmCheckout.mockResolvedValue({ status: "pending" });
    fireEvent.click(maxCard().querySelector<HTMLButtonElement>("button.btn.paypal")!);
    await flush();
    expect(vi.getTimerCount()).toBe(1);
    view.unmount();
    await tick(1000); // let the framework's own after-paint timers run out
    expect(vi.getTimerCount()).toBe(0);
    expect(api.confirmCheckout).toHaveBeenCalledTimes(1);
  });

  it("keeps polling through failed calls and ends on a failed payment with the provider's words", async () => {
    api.startCheckout.mockResolvedValue({ url: "https://pay.example/c/3", id: "I-3" });
    api.confirmCheckout
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValueOnce({ status: "failed", detail: "Cancelled on the page." });
    renderInFrame(<PlansView />);
    await flush();
    fireEvent.click(maxCard().querySelector<HTMLButtonElement>("button.btn.paypal")!);
    await flush();
    await tick();
    await tick();
    expect(screen.getByRole("status").textContent).toBe("Cancelled on the page.");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("refuses to open an address that is neither https nor the service's own", async () => {
    api.startCheckout.mockResolvedValue({ url: "javascript:alert(1)", id: "x" });
    await startCardCheckout();
    expect(opened).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("PlansView change of plan", () => {
  it("asks a plain yes/no question before any money moves", async () => {
    api.getBillingStatus.mockResolvedValue(status({ plan: "max", provider: "stripe" }));
    api.changePlan.mockResolvedValue({ status: "changed" });
    renderInFrame(<PlansView />);
    await flush();
    expect(screen.getByRole("button", { name: "Downgrade to Pro" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade to Ultra" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(api.changePlan).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Upgrade to Ultra" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Change to Ultra" }));
    await flush();
    expect(api.changePlan).toHaveBeenCalledWith("ultra");
    expect(screen.getByRole("status").textContent).toBe(
      "You are now on Ultra. The difference was charged or credited by your payment provider.",
    );
  });
});

describe("PlansView waiting for a provider", () => {
  it("shows the pay page's address to copy or open again, and Cancel frees the buttons", async () => {
    api.startCheckout.mockResolvedValue({ url: "https://pay.example/c/4", id: "cs_4" });
    api.confirmCheckout.mockResolvedValue({ status: "pending" });
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await startCardCheckout();
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: /payment page/ }).value).toBe("https://pay.example/c/4");
    expect(maxCard().querySelector<HTMLButtonElement>("button.btn.paypal")!.disabled).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await flush();
    expect(writeText).toHaveBeenCalledWith("https://pay.example/c/4");
    fireEvent.click(screen.getByRole("button", { name: "Open again" }));
    expect(opened).toHaveBeenCalledTimes(2);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(vi.getTimerCount()).toBe(0);
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    for (const button of screen.getAllByRole<HTMLButtonElement>("button", { name: /^Pay with/ })) {
      expect(button.disabled).toBe(false);
    }
  });

  it("ends a plan change's wait quietly: the information stays, the buttons are freed", async () => {
    api.getBillingStatus.mockResolvedValue(status({ plan: "max", provider: "paypal" }));
    api.changePlan.mockResolvedValue({ url: "https://paypal.example/approve", id: "I-9" });
    api.confirmCheckout.mockResolvedValue({ status: "failed" });
    renderInFrame(<PlansView />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade to Ultra" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Change to Ultra" }));
    await flush();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Waiting for approval..." }).disabled).toBe(true);
    await tick(15 * 60 * 1000 + 4000);
    expect(vi.getTimerCount()).toBe(0);
    expect(screen.getByRole("status").textContent).toBe(
      "Approve the new price in the PayPal window. This page updates by itself.",
    );
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Upgrade to Ultra" }).disabled).toBe(false);
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});

describe("Billing history and plan cards", () => {
  it("hides every kind without a label, inherited names included, and highlights the top plan", async () => {
    api.getBillingHistory.mockResolvedValue([
      { at: "2026-03-01T10:00:00Z", kind: "constructor", provider: "stripe" },
      { at: "2026-03-01T10:00:00Z", kind: "toString", provider: "stripe" },
      { at: "2026-03-01T10:00:00Z", kind: "__proto__", provider: "stripe" },
    ]);
    renderInFrame(<PlansView />);
    await flush();
    await flush();
    expect(screen.queryByRole("heading", { name: "Billing history" })).toBeNull();
    expect(screen.getByRole("region", { name: "Ultra" }).className).toBe("card plan top");

    cleanup();
    api.getBillingHistory.mockResolvedValue([
      { at: "2026-03-01T10:00:00Z", kind: "constructor", provider: "stripe" },
      { at: "2026-03-02T10:00:00Z", kind: "charge.refunded", amount_cents: -1900, currency: "usd", provider: "stripe" },
    ]);
    renderInFrame(<PlansView />);
    await flush();
    await flush();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => row.textContent)).toEqual([expect.stringContaining("Refund19.00 USDstripe")]);
  });
});
