import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listApprovals, listStrategies } from "../../client/bot";
import { getEngineSummary } from "../../client/engine";
import { getRiskSettings } from "../../client/risk";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { installDesktopChannel, removeDesktopChannel } from "../../testing/desktopChannel";
import { useDesktopWatch, WATCH_EVERY_MS } from "./useDesktopWatch";

vi.mock("../../client/bot", () => ({ listApprovals: vi.fn(), listStrategies: vi.fn() }));
vi.mock("../../client/risk", () => ({ getRiskSettings: vi.fn() }));
vi.mock("../../client/engine", () => ({ getEngineSummary: vi.fn() }));

function Watch({ go }: { go: (tab: string) => void }) {
  useDesktopWatch(go);
  return null;
}

let killSwitch = false;
beforeEach(() => {
  vi.clearAllMocks();
  vi.useFakeTimers();
  killSwitch = false;
  localStorage.clear();
  vi.mocked(listApprovals).mockResolvedValue([]);
  vi.mocked(listStrategies).mockResolvedValue([]);
  vi.mocked(getEngineSummary).mockResolvedValue({ global_halt: false });
  vi.mocked(getRiskSettings).mockImplementation(async () => ({ kill_switch: killSwitch }) as RiskSettings);
});
afterEach(async () => {
  await act(() => cleanup());
  removeDesktopChannel();
  vi.useRealTimers();
});

const round = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(WATCH_EVERY_MS);
  });
const notices = (post: ReturnType<typeof installDesktopChannel>) =>
  post.mock.calls.map(([message]) => message as { type: string; kind: string });

describe("useDesktopWatch", () => {
  it("tells the program when the kill switch engages, unless that kind is switched off on this device", async () => {
    const post = installDesktopChannel();
    render(<Watch go={() => {}} />);
    await round();
    expect(post).not.toHaveBeenCalled(); // the first rounds only learn the state

    killSwitch = true;
    await round();
    expect(notices(post)).toEqual([{ type: "notify", kind: "kill_switch", text: "The kill switch is on: no new buy orders go out." }]);

    localStorage.setItem("corv_notify", JSON.stringify({ kill_switch: false }));
    killSwitch = false;
    await round();
    killSwitch = true;
    await round();
    expect(post).toHaveBeenCalledTimes(1);
  });

  it("reads nothing in a plain browser", async () => {
    render(<Watch go={() => {}} />);
    await round();
    expect(getRiskSettings).not.toHaveBeenCalled();
  });

  it("shows the tab a clicked notification names, and no other", async () => {
    installDesktopChannel();
    const go = vi.fn();
    render(<Watch go={go} />);
    for (const tab of ["settings", "admin", "sim", 42]) {
      window.dispatchEvent(new CustomEvent("selmora:show-view", { detail: tab }));
    }
    expect(go.mock.calls).toEqual([["settings"], ["sim"]]);
  });
});
