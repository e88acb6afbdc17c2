import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import * as bot from "../../client/bot";
import * as brokers from "../../client/brokers";
import { renderInFrame } from "../../testing/renderInFrame";
import { MyBotView } from "./MyBotView";

vi.mock("../../client/bot", () => ({
  getStrategyKinds: vi.fn(),
  listStrategies: vi.fn(),
  getExecutionQuality: vi.fn(),
  listApprovals: vi.fn(),
  getDecisions: vi.fn(),
  runStrategiesOnce: vi.fn(),
}));
vi.mock("../../client/brokers", () => ({ listConnections: vi.fn() }));
const api = { ...vi.mocked(bot), listConnections: vi.mocked(brokers).listConnections };
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  vi.resetAllMocks();
  api.getStrategyKinds.mockResolvedValue({ warning: "w", kinds: {} });
  api.listStrategies.mockResolvedValue([]);
  api.getExecutionQuality.mockResolvedValue({ strategy: { orders: 0, skipped_by_timing_rules: 0 }, note: "n" });
  api.listConnections.mockResolvedValue([]);
  api.listApprovals.mockResolvedValue([]);
  api.getDecisions.mockResolvedValue([]);
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(async () => {
  await act(() => cleanup());
  vi.useRealTimers();
});

it("discards a sub-tab that is left, its approvals timer included, and loads it afresh on return", async () => {
  renderInFrame(<MyBotView />);
  await settle();
  expect(screen.getByRole("tab", { name: "Autonomous strategies" }).getAttribute("aria-selected")).toBe("true");
  expect(screen.getByText(/^Nothing waiting\./)).toBeTruthy();

  fireEvent.click(screen.getByRole("tab", { name: "Decision log" }));
  await settle();
  expect(screen.getByRole("tab", { name: "Decision log" }).className).toBe("on");
  expect(screen.queryByText(/^Nothing waiting\./)).toBeNull();
  expect(screen.getByText(/^No decisions yet\./)).toBeTruthy();
  await act(async () => {
    vi.advanceTimersByTime(90_000);
  });
  expect(api.listApprovals).toHaveBeenCalledTimes(1);

  fireEvent.click(screen.getByRole("tab", { name: "Autonomous strategies" }));
  await settle();
  expect(api.listStrategies).toHaveBeenCalledTimes(2);
  expect(api.listApprovals).toHaveBeenCalledTimes(2);
});

it("loads the waiting trades again as soon as an evaluation has run", async () => {
  api.runStrategiesOnce.mockResolvedValue({ results: [{ symbol: "AAPL", action: "buy", state: "waiting for approval" }] });
  renderInFrame(<MyBotView />);
  await settle();
  expect(screen.getByText(/^Nothing waiting\./)).toBeTruthy();
  api.listApprovals.mockResolvedValue([
    { id: 1, side: "buy", qty: 3, symbol: "AAPL", strategy: "Core", expires_at: "2026-03-02T14:30:00Z" },
  ]);
  fireEvent.click(screen.getByRole("button", { name: "Evaluate active strategies now" }));
  await settle();
  await settle();
  expect(api.listApprovals).toHaveBeenCalledTimes(2);
  expect(screen.getByText("Buy 3 AAPL")).toBeTruthy();
});
