import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getEngineSummary } from "../../client/engine";
import { getRiskSettings } from "../../client/risk";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { tradingStateChanged } from "../widgets/tradingStateSignal";
import { TradingHeldNotice } from "./TradingHeldNotice";

vi.mock("../../client/risk", () => ({ getRiskSettings: vi.fn() }));
vi.mock("../../client/engine", () => ({ getEngineSummary: vi.fn() }));
const risk = vi.mocked(getRiskSettings);
const engine = vi.mocked(getEngineSummary);
const riskWith = (kill_switch: boolean) => ({ kill_switch }) as unknown as RiskSettings;
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

describe("TradingHeldNotice", () => {
  it.each([
    ["kill switch", true, false, false, /Your kill switch is on:/, "Open the kill switch", "settings"],
    ["both", true, true, false, /Your kill switch is on, and the operators have halted/, "Open the kill switch", "settings"],
    ["global halt, operator", false, true, true, /The operators have halted trading for everyone:/, "Open the global halt", "admin"],
    ["global halt, user", false, true, false, /The operators have halted trading/, null, null],
  ])("%s", async (_name, kill, halt, isAdmin, text, link, tab) => {
    risk.mockResolvedValue(riskWith(kill));
    engine.mockResolvedValue({ global_halt: halt });
    const { frame } = renderInFrame(<TradingHeldNotice />, { me: { ...sampleMe, is_admin: isAdmin } });
    const notice = await screen.findByRole("status");
    expect(notice.textContent).toMatch(/^New buy orders are held\./);
    expect(notice.textContent).toMatch(text);
    const button = screen.queryByRole("button");
    expect(button?.textContent ?? null).toBe(link);
    if (button) {
      fireEvent.click(button);
      expect(frame.go).toHaveBeenCalledWith(tab);
    }
  });

  it("stays away while trading runs or both reads fail, and looks again when a switch is flipped", async () => {
    risk.mockRejectedValue(new Error("down"));
    engine.mockRejectedValue(new Error("down"));
    const { container } = renderInFrame(<TradingHeldNotice />);
    await settle();
    expect(container.innerHTML).toBe("");

    risk.mockResolvedValue(riskWith(false));
    engine.mockResolvedValue({ global_halt: false });
    act(() => tradingStateChanged());
    await settle();
    expect(container.innerHTML).toBe("");

    risk.mockResolvedValue(riskWith(true));
    act(() => tradingStateChanged());
    await waitFor(() => expect(screen.getByRole("status").textContent).toContain("Your kill switch is on"));
    expect(risk).toHaveBeenCalledTimes(3);
  });
});
