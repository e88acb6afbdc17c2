import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as admin from "../../client/admin";
import { ApiError } from "../../client/ApiError";
import type { AdminOverview, PaypalSettingsStatus } from "../../client/types/Admin";
import { healthClass, securityEventLine, securityLabel } from "./adminText";
import { AdminView, OVERVIEW_REFRESH_MS } from "./AdminView";
import { cardSettingsBody } from "./CardPaymentSettings";
import { NewsSourceSettings } from "./NewsSourceSettings";
import { PaypalSettings } from "./PaypalSettings";

vi.mock("../../client/admin", () => ({
  getAdminOverview: vi.fn(),
  haltTrading: vi.fn(),
  resumeTrading: vi.fn(),
  getCardSettings: vi.fn(),
  saveCardSettings: vi.fn(),
  removeCardSettings: vi.fn(),
  getPaypalSettings: vi.fn(),
  savePaypalSettings: vi.fn(),
  removePaypalSettings: vi.fn(),
  runPaymentCheck: vi.fn(),
  getSubscriberMetrics: vi.fn(),
  getNewsSourceStatus: vi.fn(),
  saveXToken: vi.fn(),
  removeXToken: vi.fn(),
  getIntelSources: vi.fn(),
  getSetupChecklist: vi.fn(),
}));
const overview = vi.mocked(admin.getAdminOverview);
const halt = vi.mocked(admin.haltTrading);
const resume = vi.mocked(admin.resumeTrading);

function answer(globalHalt: boolean, patch: Partial<AdminOverview> = {}): AdminOverview {
  return {
    alerts: [],
    trading: { global_halt: globalHalt, tenants: 4, active_strategies: 2, open_unreconciled_orders: 1 },
    database: { ok: true, latency_ms: 0.4, dialect: "sqlite" },
    workers: { bot_scheduler: { status: "ok", age_s: 59.6 }, mailer: { status: "never_run", age_s: null } },
    providers: { calls: { feed: { status: "ok", ok: 3, fail: 0, avg_ms: 0 } } },
    email: {
      provider: "outbox",
      queue_health: "ok",
      queued: 0,
      sent_total: 2,
      sent_24h: 1,
      failed: 0,
      delivered_bounced: "n/a",
      opens_clicks: "n/a",
    },
    security_24h: { "auth.sign_in_failed": 2, "admin.trading_halted": 0 },
    cloudflare: { origin_lock: false, trusted_ip: true, access: false, turnstile: false },
    recent_security_events: [{ ts: "2026-03-02T15:30:12.345Z", action: "sign_in" }],
    ...patch,
  };
}

// A promise the test settles when it chooses.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.resetAllMocks();
  // The panels load their own data; none of it matters here.
  const never = () => new Promise<never>(() => {});
  vi.mocked(admin.getCardSettings).mockImplementation(never);
  vi.mocked(admin.getPaypalSettings).mockImplementation(never);
  vi.mocked(admin.getSubscriberMetrics).mockImplementation(never);
  vi.mocked(admin.getNewsSourceStatus).mockImplementation(never);
  vi.mocked(admin.getIntelSources).mockImplementation(never);
  vi.mocked(admin.getSetupChecklist).mockImplementation(never);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// Moves the fake clock on and lets every answer that settles meanwhile be drawn.
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const heading = () => screen.getByRole("heading", { level: 2, name: /Global trading halt/ }).textContent;

describe("AdminView", () => {
  it("never lets a reload started before a halt put the old halt state back", async () => {
    vi.useFakeTimers();
    const stale = deferred<AdminOverview>();
    overview.mockResolvedValueOnce(answer(false)).mockReturnValueOnce(stale.promise).mockResolvedValueOnce(answer(true));
    halt.mockResolvedValueOnce(undefined);
    render(<AdminView />);
    await tick(0);
    expect(heading()).toBe("Global trading halt: off");

    // The 15 s reload goes out and is slow; meanwhile the operator halts.
    await tick(OVERVIEW_REFRESH_MS);
    expect(overview).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: "HALT trading" }));
    await tick(0);
    expect(halt).toHaveBeenCalledTimes(1);
    expect(overview).toHaveBeenCalledTimes(3);
    expect(heading()).toBe("Global trading halt: ON");
    expect(screen.getByRole("button", { name: "Resume" })).toBeTruthy();

    // The old answer arrives last and is dropped.
    stale.resolve(answer(false));
    await tick(0);
    expect(heading()).toBe("Global trading halt: ON");
    expect(screen.getByRole("region", { name: "Global trading halt" }).className).toContain("danger");
  });

  it("skips a tick while a reload is out and stops reloading when the view goes", async () => {
    vi.useFakeTimers();
    const slow = deferred<AdminOverview>();
    overview.mockResolvedValueOnce(answer(false)).mockReturnValueOnce(slow.promise).mockResolvedValue(answer(false));
    const { unmount } = render(<AdminView />);
    await tick(OVERVIEW_REFRESH_MS * 3);
    expect(overview).toHaveBeenCalledTimes(2);
    slow.resolve(answer(false));
    await tick(OVERVIEW_REFRESH_MS);
    expect(overview).toHaveBeenCalledTimes(3);
    unmount();
    await vi.advanceTimersByTimeAsync(OVERVIEW_REFRESH_MS * 4);
    expect(overview).toHaveBeenCalledTimes(3);
  });

  it("shows a first failure in place of the console, keeps it above the console, and a halt clears it", async () => {
    vi.useFakeTimers();
    overview
      .mockRejectedValueOnce(new ApiError(503, "The service is starting."))
      .mockResolvedValueOnce(answer(false))
      .mockResolvedValue(answer(true));
    halt.mockResolvedValueOnce(undefined);
    render(<AdminView />);
    await tick(0);
    expect(screen.getByRole("alert").textContent).toBe("The service is starting.");
    expect(screen.queryByRole("button", { name: "HALT trading" })).toBeNull();

    await tick(OVERVIEW_REFRESH_MS);
    expect(heading()).toBe("Global trading halt: off");
    expect(screen.getByRole("alert").textContent).toBe("The service is starting.");
    fireEvent.click(screen.getByRole("button", { name: "HALT trading" }));
    await tick(0);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps trading halted and says Cancelled when the resume's password is not given", async () => {
    overview.mockResolvedValue(answer(true));
    resume.mockRejectedValueOnce(new Error("Cancelled"));
    render(<AdminView />);
    fireEvent.click(await screen.findByRole("button", { name: "Resume" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Cancelled");
    expect(heading()).toBe("Global trading halt: ON");
    expect(overview).toHaveBeenCalledTimes(1);
  });

  it("draws the health cards as the service reports them", async () => {
    overview.mockResolvedValue(answer(false));
    render(<AdminView />);
    await screen.findByText("All systems normal.");
    const text = document.body.textContent ?? "";
    expect(text).toContain("bot_scheduler: ok (60s ago)");
    expect(text).toContain("mailer: never_run");
    expect(text).not.toContain("mailer: never_run (");
    expect(text).toContain("feed: ok 3 ok / 0 failed");
    expect(text).not.toContain("0 failed ·");
    expect(text).toContain("sign in failed: 2");
    expect(text).toContain("2026-03-02 15:30:12 · sign_in ");
    expect(screen.getByText("Visitor IP: on").className).toBe("chip ok");
    expect(screen.getByText("Turnstile: off").className).toBe("chip warnc");
  });
});

describe("health wording", () => {
  it.each([
    ["ok", "up"],
    ["unknown", "muted"],
    ["never_run", "muted"],
    ["stalled", "down"],
    ["", "down"],
  ])("status %j is drawn %s", (status, cls) => expect(healthClass(status)).toBe(cls));

  it("drops only the first of each prefix and shows underscores as blanks", () => {
    expect(securityLabel("auth.sign_in_failed")).toBe("sign in failed");
    expect(securityLabel("admin.auth.x")).toBe("x");
    expect(securityLabel("risk.kill_switch.risk.y")).toBe("kill switch.risk.y");
  });

  it("ends an event without an address after the action and a blank", () => {
    expect(securityEventLine({ ts: "2026-03-02T15:30:12Z", action: "step_up" })).toBe("2026-03-02 15:30:12 · step_up ");
    expect(securityEventLine({ ts: "2026-03-02T15:30:12Z", action: "sign_in", ip: "10.0.0.1" })).toBe(
      "2026-03-02 15:30:12 · sign_in 10.0.0.1",
    );
  });
});

describe("PaypalSettings", () => {
  const stored: PaypalSettingsStatus = { configured: true, mode: "live", client_hint: "…cdef, set 2026-03-02" };

  it("starts the environment at the stored mode, so re-saving a live secret stays live", async () => {
    vi.mocked(admin.getPaypalSettings).mockResolvedValue(stored);
    vi.mocked(admin.savePaypalSettings).mockResolvedValue(undefined);
    render(<PaypalSettings />);
    await screen.findByText("active, live (…cdef, set 2026-03-02)");
    const select = screen.getByLabelText("Environment") as HTMLSelectElement;
    expect(select.value).toBe("live");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.input(screen.getByLabelText("Client id"), { target: { value: "123456789" } });
    fireEvent.input(screen.getByLabelText("Secret"), { target: { value: " 0123456789 " } });
    expect(save.disabled).toBe(true);
    fireEvent.input(screen.getByLabelText("Client id"), { target: { value: "1234567890" } });
    expect(save.disabled).toBe(false);
    fireEvent.input(screen.getByLabelText(/Pro plan id/), { target: { value: "   " } });
    fireEvent.click(save);
    await waitFor(() =>
      expect(admin.savePaypalSettings).toHaveBeenCalledWith({ client_id: "1234567890", secret: "0123456789", mode: "live" }),
    );
    expect(await screen.findByRole("status")).toBeTruthy();
  });

  it("keeps the operator's own choice when the status arrives after it", async () => {
    const late = deferred<PaypalSettingsStatus>();
    vi.mocked(admin.getPaypalSettings).mockReturnValue(late.promise);
    render(<PaypalSettings />);
    fireEvent.change(screen.getByLabelText("Environment"), { target: { value: "sandbox" } });
    late.resolve(stored);
    await screen.findByText("active, live (…cdef, set 2026-03-02)");
    expect((screen.getByLabelText("Environment") as HTMLSelectElement).value).toBe("sandbox");
  });
});

describe("settings bodies and limits", () => {
  it("sends the trimmed secret key and only the optional fields that hold more than blanks", () => {
    expect(cardSettingsBody({ secret: " sk_test_1 ", webhook: "  ", pro: " price_p ", max: "", ultra: "\t" })).toEqual({
      secret_key: "sk_test_1",
      price_pro: "price_p",
    });
  });

  it("keeps Save token disabled below 20 characters after trimming", async () => {
    vi.mocked(admin.getNewsSourceStatus).mockRejectedValue(new ApiError(500, {}));
    render(<NewsSourceSettings />);
    const save = screen.getByRole("button", { name: "Save token" }) as HTMLButtonElement;
    const field = screen.getByLabelText("X bearer token");
    fireEvent.input(field, { target: { value: ` ${"t".repeat(19)} ` } });
    expect(save.disabled).toBe(true);
    fireEvent.input(field, { target: { value: "t".repeat(20) } });
    expect(save.disabled).toBe(false);
    // A failed status read says so with a Retry; it never claims X is off, and offers nothing to remove.
    await screen.findByRole("button", { name: "Retry" });
    expect(screen.queryByText("X: off")).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
  });
});
