import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { BrokerCatalogEntry, BrokerConnection } from "../../client/types/Brokers";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { calls, json, scriptService } from "../../testing/scriptedService";
import { AuthorizeTradingDialog } from "./AuthorizeTradingDialog";
import { BrokersView, connectionLimitText } from "./BrokersView";
import { ConnectBrokerDialog } from "./ConnectBrokerDialog";
import { accountModeLabel, brokerCredentialFields, catalogStatus } from "./brokerLabels";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

const alpaca: BrokerCatalogEntry = {
  id: "alpaca",
  name: "Alpaca",
  status: "supported",
  how: "API keys",
  providers: ["alpaca_live", "alpaca_paper"],
};

function connection(over: Partial<BrokerConnection>): BrokerConnection {
  return {
    id: 7,
    label: "Main",
    status: "active",
    provider: "alpaca_paper",
    real_money: false,
    can_trade: true,
    trade_enabled: false,
    trading_pending: false,
    hint: "...X4Z1",
    ...over,
  };
}

describe("broker tables", () => {
  it.each([
    ["alpaca_paper", "Practice account (fake money)"],
    ["tradier_sandbox", "Practice account (fake money)"],
    ["public_readonly", "Real account, view only"],
    ["alpaca_live", "Real account, the bot may trade"],
    ["alpaca_margin", "alpaca_margin"],
    ["paper", "paper"],
    ["x_constructor", "x_constructor"],
  ])("%s reads %s", (provider, label) => expect(accountModeLabel(provider)).toBe(label));

  it.each([
    ["supported", "supported", true],
    ["planned", "planned", false],
    ["not_in_scope", "out of scope", false],
    ["rumoured", "not possible", false],
  ])("catalog status %s shows %s", (status, chip, supported) =>
    expect(catalogStatus(status)).toMatchObject({ chip, supported }),
  );

  it("knows only the table's brokers", () => {
    expect(brokerCredentialFields("tradier").map((f) => [f.key, f.hidden])).toEqual([
      ["token", true],
      ["account_id", false],
    ]);
    expect(brokerCredentialFields("constructor")).toEqual([]);
    expect(brokerCredentialFields("schwab")).toEqual([]);
  });
});

describe("ConnectBrokerDialog", () => {
  it("preselects an enabled account type when live ones are switched off, and sends what was typed", async () => {
    const sent = scriptService({ "POST /api/v1/brokerages": () => json(201, {}) });
    const onDone = vi.fn();
    renderInFrame(<ConnectBrokerDialog entry={alpaca} liveAllowed={false} onDone={onDone} onCancel={vi.fn()} />);
    const select = screen.getByLabelText("Account type") as HTMLSelectElement;
    expect(select.value).toBe("alpaca_paper");
    expect(screen.getByRole("option", { name: /switched off on this server/ })).toHaveProperty("disabled", true);
    expect(screen.queryByText(/Real money\. The bot can lose it/)).toBeNull();
    expect(screen.getByLabelText("API secret")).toHaveProperty("type", "password");
    fireEvent.input(screen.getByLabelText("API key id"), { target: { value: "PK1" } });
    fireEvent.input(screen.getByLabelText("API secret"), { target: { value: " s3 " } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(sent[0]?.body).toEqual({
      provider: "alpaca_paper",
      label: "My Alpaca account",
      credentials: { key_id: "PK1", secret: " s3 " },
    });
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("shows the real-money warning for a live type, and a broker without fields or types sends empty ones", async () => {
    const sent = scriptService({ "POST /api/v1/brokerages": () => json(422, { detail: [{ msg: "No such type" }] }) });
    const { unmount } = renderInFrame(
      <ConnectBrokerDialog entry={alpaca} liveAllowed onDone={vi.fn()} onCancel={vi.fn()} />,
    );
    expect((screen.getByLabelText("Account type") as HTMLSelectElement).value).toBe("alpaca_live");
    expect(screen.getByText(/Real money\. The bot can lose it/)).toBeTruthy();
    unmount();

    const onCancel = vi.fn();
    renderInFrame(
      <ConnectBrokerDialog entry={{ id: "odd", name: "Odd", status: "supported", how: "" }} liveAllowed onDone={vi.fn()} onCancel={onCancel} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(sent[0]?.body).toEqual({ provider: "", label: "My Odd account", credentials: {} });
    expect(screen.getByRole("alert").textContent).toBe("No such type");
    expect((screen.getByLabelText("Label") as HTMLInputElement).value).toBe("My Odd account");
    fireEvent.keyDown(screen.getByLabelText("Label"), { key: "Escape" });
    expect(onCancel).toHaveBeenCalledOnce();
  });
});

describe("AuthorizeTradingDialog", () => {
  it.each([
    ["AUTHORIZE Main  Desk", true],
    ["  AUTHORIZE Main  Desk \t", true],
    ["authorize main  desk", false],
    ["AUTHORIZE Main Desk", false],
    ["", false],
  ])("typing %j enables Authorize: %s", (typed, enabled) => {
    renderInFrame(<AuthorizeTradingDialog connection={connection({ label: "Main  Desk" })} onDone={vi.fn()} onCancel={vi.fn()} />);
    fireEvent.input(screen.getByLabelText(/to confirm/), { target: { value: typed } });
    expect((screen.getByRole("button", { name: "Authorize" }) as HTMLButtonElement).disabled).toBe(!enabled);
  });

  it("starts a real-money account at the lower caps and sends the phrase as typed; a refusal reads Type exactly", async () => {
    const sent = scriptService({
      "POST /api/v1/brokerages/7/authorize-trading": () =>
        json(400, { detail: { error: "confirmation_mismatch", type_exactly: "AUTHORIZE Main" } }),
    });
    renderInFrame(
      <AuthorizeTradingDialog connection={connection({ real_money: true })} onDone={vi.fn()} onCancel={vi.fn()} />,
    );
    expect(screen.getByRole("dialog", { name: "Authorize the bot" })).toBeTruthy();
    expect((screen.getByLabelText("Max per order ($)") as HTMLInputElement).value).toBe("1000");
    expect((screen.getByLabelText("Max per day ($)") as HTMLInputElement).value).toBe("5000");
    expect(screen.getByText("This is a real-money account.")).toBeTruthy();
    fireEvent.input(screen.getByLabelText(/to confirm/), { target: { value: " AUTHORIZE Main " } });
    fireEvent.click(screen.getByRole("button", { name: "Authorize" }));
    await settle();
    expect(sent[0]?.body).toEqual({ max_order_value: 1000, daily_notional_cap: 5000, confirm: " AUTHORIZE Main " });
    expect(screen.getByRole("alert").textContent).toBe("Type exactly: AUTHORIZE Main");
  });
});

describe("BrokersView", () => {
  const list = [
    connection({ id: "paper", provider: "paper", label: "Selmora practice account", trade_enabled: true }),
    connection({ id: 3, label: "Gone", status: "revoked" }),
    connection({
      id: 7,
      label: "Live",
      provider: "alpaca_live",
      real_money: true,
      trade_enabled: true,
      trading_pending: true,
      trading_active_from: "2026-03-02T16:30:00Z",
      max_order_value: null,
    }),
  ];

  it("lists active broker connections only; a pending one shows its cooling-off chip, the alert and the caps", async () => {
    scriptService({
      "GET /api/v1/brokerages": () => json(200, list),
      "GET /api/v1/brokerages/catalog": () => json(200, [alpaca, { ...alpaca, id: "x", name: "Rumour", status: "rumoured" }]),
    });
    renderInFrame(<BrokersView />);
    await settle();
    const cards = screen.getAllByRole("article");
    expect(cards.map((c) => c.getAttribute("aria-label"))).toEqual(["Live", "Alpaca", "Rumour"]);
    expect(screen.getByText(/^cooling-off: bot starts \d\d:\d\d/)).toBeTruthy();
    expect(screen.queryByText("bot may trade")).toBeNull();
    expect(screen.getByText(/Safety delay: the bot cannot place orders/)).toBeTruthy();
    expect(screen.getByText(/Caps: up to \$0\.00 per order/)).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^Connect/ })).toHaveLength(1);
  });

  it("asks before disconnecting: No sends nothing, Yes deletes and reloads", async () => {
    const answers = [list];
    const sent = scriptService({
      "GET /api/v1/brokerages": () => json(200, answers.shift() ?? []),
      "GET /api/v1/brokerages/catalog": () => json(500, { detail: "down" }),
      "DELETE /api/v1/brokerages/7": () => new Response(null, { status: 204 }),
    });
    renderInFrame(<BrokersView />, { me: { ...sampleMe, features: { ...sampleMe.features, automated_mode: false } } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    expect(screen.getByText("Disconnect Live? Its stored keys are wiped and its bots are paused.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    await settle();
    expect(calls(sent).filter((c) => c.startsWith("DELETE"))).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    await settle();
    expect(calls(sent).slice(-2)).toEqual(["DELETE /api/v1/brokerages/7", "GET /api/v1/brokerages"]);
    expect(screen.getByText("Nothing connected yet. Pick a broker below.")).toBeTruthy();
  });
});

describe("the plan's connection limit", () => {
  const paper = connection({ id: "paper", provider: "paper" });
  it.each([
    ["room left", [paper, connection({})], 2, null],
    ["the practice account does not count", [paper, connection({})], 1, "Your plan allows 1 broker connection, and 1 is in use. Disconnect one, or change your plan."],
    ["a revoked one still counts", [connection({}), connection({ id: 8, status: "revoked" })], 2, "Your plan allows 2 broker connections, and 2 are in use. Disconnect one, or change your plan."],
    ["none on the plan", [paper], 0, "Your plan includes no broker connections."],
  ])("%s", (_name, list, allowed, text) => {
    expect(connectionLimitText(list, allowed)).toBe(text);
  });

  it("is told on Connect, before the form opens", async () => {
    scriptService({
      "GET /api/v1/brokerages": () => json(200, [paper, connection({})]),
      "GET /api/v1/brokerages/catalog": () => json(200, [alpaca]),
    });
    const me = { ...sampleMe, features: { ...sampleMe.features, max_broker_connections: 1 } };
    const { frame } = renderInFrame(<BrokersView />, { me });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /^Connect/ }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("alert").textContent).toMatch(/^Your plan allows 1 broker connection, and 1 is in use\./);
    fireEvent.click(screen.getByRole("button", { name: "See plans" }));
    expect(frame.go).toHaveBeenCalledWith("plans");
  });
});
