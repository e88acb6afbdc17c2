import { cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getRiskSettings } from "../../client/risk";
import type { Me } from "../../client/types/Me";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { renderInFrame } from "../../testing/renderInFrame";
import { SettingsView } from "./SettingsView";

vi.mock("../../client/risk", () => ({ getRiskSettings: vi.fn() }));
// The other sub-tabs load nothing here.
vi.mock("../../client/security", () => {
  const never = () => new Promise(() => {});
  return { getDevices: never, getPosture: never, getAllowList: never, getTelegram: never };
});
const api = vi.mocked(getRiskSettings);

const me: Me = {
  email: "ann@example.com",
  plan: "max",
  is_admin: false,
  paper_mode: true,
  google_only: false,
  mfa_enabled: true,
  live_brokers: false,
  features: {
    automated_mode: true,
    max_strategies: 8,
    backtest_range: "5y_daily",
    max_backtest_symbols: 20,
    walk_forward: true,
    strategy_compare: true,
    monte_carlo: false,
    correlation: true,
    custom_parameters: true,
    advanced_stats: false,
    portfolio_risk: true,
    max_watchlists: 10,
    max_broker_connections: 3,
  },
};

function summary(account: Me): Record<string, string> {
  renderInFrame(<SettingsView />, { me: account });
  fireEvent.click(screen.getByRole("tab", { name: "Account and plan" }));
  const terms = Array.from(document.querySelectorAll("dt"));
  return Object.fromEntries(terms.map((dt) => [dt.textContent, dt.nextElementSibling?.textContent ?? ""]));
}

beforeEach(() => {
  api.mockReset();
  api.mockResolvedValue({ kill_switch: false, approved_symbols: null } as unknown as RiskSettings);
});
afterEach(cleanup);

describe("SettingsView", () => {
  it("opens on the risk sub-tab and loads the panel afresh on every return to it", async () => {
    renderInFrame(<SettingsView />, { me });
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual([
      "Risk limits and kill switch",
      "Telegram approvals",
      "Security",
      "Account and plan",
    ]);
    expect(tabs[0]?.getAttribute("aria-selected")).toBe("true");
    expect(tabs[0]?.className).toBe("on");
    expect(screen.getByText(/enforced by an independent risk engine on the server/).className).toBe("alert info");
    await waitFor(() => expect(api).toHaveBeenCalledTimes(1));

    fireEvent.click(screen.getByRole("tab", { name: "Risk limits and kill switch" }));
    fireEvent.click(screen.getByRole("tab", { name: "Security" }));
    expect(screen.queryByText("Save limits")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Risk limits and kill switch" }));
    await waitFor(() => expect(api).toHaveBeenCalledTimes(2));
  });

  it("moves along the strip with the arrow keys", () => {
    renderInFrame(<SettingsView />, { me });
    fireEvent.keyDown(screen.getByRole("tab", { name: "Risk limits and kill switch" }), { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { name: "Account and plan" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement?.textContent).toBe("Account and plan");
  });

  it("summarises the account with every term", () => {
    expect(summary(me)).toEqual({
      "Trading mode": "Practice only. Real-money trading is switched off on this server.",
      "Two-factor authentication": "On",
      "Autonomous strategies": "Included · up to 8",
      "Backtest history / symbols": "5y · up to 20 symbols",
      "Advanced statistics": "Not included",
      "Walk-forward and comparison": "Included",
      "Monte Carlo and extended reports": "Not included",
      "Watchlists / broker connections": "10 / 3",
    });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("ann@example.com max");
    expect(document.querySelector("h2 .chip")?.className).toBe("chip plan");
  });

  it.each([
    [{ paper_mode: undefined }, "Trading mode", /^Practice only\./],
    [{ paper_mode: null }, "Trading mode", /^Practice only\./],
    [{ paper_mode: false }, "Trading mode", /^Real money is on\. .*explicit confirmation first\.$/],
    [{ mfa_enabled: false }, "Two-factor authentication", /^Off \(turn it on under Security; required/],
    [{ features: { ...me.features, backtest_range: "10y" } }, "Backtest history / symbols", /^10y · up to 20 symbols$/],
    [{ features: { ...me.features, max_backtest_symbols: 1 } }, "Backtest history / symbols", /^5y · up to 1 symbol$/],
    [{ features: { ...me.features, automated_mode: false } }, "Autonomous strategies", /^Not included · up to 8$/],
  ])("%j shows %s", (fields, term, value) => {
    expect(summary({ ...me, ...fields } as Me)[term]).toMatch(value);
  });
});
