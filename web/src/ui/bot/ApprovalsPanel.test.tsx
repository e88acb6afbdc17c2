import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { approveRequest, listApprovals, rejectRequest } from "../../client/bot";
import type { ApprovalRequest } from "../../client/types/ApprovalRequest";
import { APPROVALS_REFRESH_MS, ApprovalsPanel, expiryTime } from "./ApprovalsPanel";

vi.mock("../../client/bot", () => ({ listApprovals: vi.fn(), approveRequest: vi.fn(), rejectRequest: vi.fn() }));
const list = vi.mocked(listApprovals);
const approve = vi.mocked(approveRequest);
const reject = vi.mocked(rejectRequest);

const buy: ApprovalRequest = {
  id: 1,
  side: "buy",
  qty: 12,
  symbol: "AAPL",
  price: 20.5,
  strategy: "Core daily",
  reason: "entry signal",
  stop: 19.25,
  target: 24,
  expires_at: "2026-03-02T14:30:00Z",
  reasoning: {
    steps: [
      { title: "Trend", text: "Above its 200-day average" },
      { title: "Risk", text: "Stop two ATRs below" },
    ],
  },
};
const sell: ApprovalRequest = { id: 2, side: "sell", qty: 1500, symbol: "MSFT", strategy: "Swing", expires_at: "2026-03-02T14:30:00Z" };

/** A promise the test settles by hand. */
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const tick = () =>
  act(async () => {
    vi.advanceTimersByTime(APPROVALS_REFRESH_MS);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

beforeEach(() => {
  vi.resetAllMocks();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(async () => {
  await act(() => cleanup());
  vi.useRealTimers();
});

describe("ApprovalsPanel", () => {
  it("shows each request with its price, value, stop, target and expiry, and no Why? without reasoning", async () => {
    list.mockResolvedValue([buy, sell]);
    render(<ApprovalsPanel />);
    await settle();
    const [first, second] = document.querySelectorAll(".appr");
    expect(first?.textContent).toContain("Buy 12 AAPL at about $20.50 ($246)");
    expect(first?.textContent).toContain("Core daily · entry signal · stop $19.25 · target $24.00 · expires ");
    expect(second?.textContent).toContain(`Sell ${(1500).toLocaleString()} MSFT`);
    expect(second?.textContent).toContain("Swing · signal · expires ");
    expect(second?.textContent).not.toMatch(/about|stop|target|Why\?/);
    expect(screen.getAllByRole("button", { name: "Why?" })).toHaveLength(1);
    expect(screen.getByRole("heading").textContent).toContain("2");
  });

  it.each([
    ["full, empty list", false, () => list.mockResolvedValue([]), "Nothing waiting."],
    ["compact, empty list", true, () => list.mockResolvedValue([]), null],
    ["full, first load failed", false, () => list.mockRejectedValue(new ApiError(503, "Approvals are resting")), "Approvals are resting"],
    ["compact, first load failed", true, () => list.mockRejectedValue(new ApiError(503, "down")), null],
    ["full, before the first answer", false, () => list.mockReturnValue(new Promise(() => undefined)), null],
  ])("%s", async (_name, compact, script, text) => {
    script();
    const { container } = render(<ApprovalsPanel compact={compact} />);
    await settle();
    if (text === null) expect(container.innerHTML).toBe("");
    else expect(container.textContent).toContain(text);
  });

  it("keeps the last list when a refresh fails, and refreshes every 30 s until it goes", async () => {
    list.mockResolvedValueOnce([buy]).mockRejectedValueOnce(new ApiError(503, "busy")).mockResolvedValue([sell]);
    const { unmount } = render(<ApprovalsPanel />);
    await settle();
    await tick();
    expect(list).toHaveBeenCalledTimes(2);
    expect(screen.getByText(/Buy 12 AAPL/)).toBeTruthy();
    expect(screen.queryByText(/Nothing waiting/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await tick();
    expect(screen.getByText(/Sell 1,?500 MSFT/)).toBeTruthy();
    await act(() => unmount());
    await tick();
    await tick();
    expect(list).toHaveBeenCalledTimes(3);
  });

  it("sends one answer for a double click, and an answered request never comes back from an older refresh", async () => {
    list.mockResolvedValueOnce([buy, sell]);
    render(<ApprovalsPanel />);
    await settle();
    // A refresh is out when the user answers; it still lists the request.
    const stale = later<ApprovalRequest[]>();
    list.mockReturnValueOnce(stale.promise);
    await tick();
    const answered = later<{ result: string }>();
    approve.mockReturnValueOnce(answered.promise);
    const fresh = later<ApprovalRequest[]>();
    list.mockReturnValueOnce(fresh.promise);

    const [approveBuy] = screen.getAllByRole("button", { name: "Approve" });
    fireEvent.click(approveBuy!);
    fireEvent.click(approveBuy!);
    await settle();
    expect(approve).toHaveBeenCalledTimes(1);
    expect((approveBuy as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByRole("button", { name: "No" }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, false]);

    answered.resolve({ result: "filled at the open" });
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Approved: buy 12 AAPL, filled at the open.");
    // The refresh started before the answer arrives after it: it no longer counts.
    stale.resolve([buy, sell]);
    await settle();
    fresh.resolve([sell]);
    await settle();
    expect(screen.queryByText(/Buy 12 AAPL/)).toBeNull();
    expect(list).toHaveBeenCalledTimes(3);
  });

  it("skips a 30 s tick while a load is still out", async () => {
    const slow = later<ApprovalRequest[]>();
    list.mockReturnValueOnce(slow.promise).mockResolvedValue([]);
    render(<ApprovalsPanel />);
    await tick();
    await tick();
    expect(list).toHaveBeenCalledTimes(1);
    slow.resolve([buy]);
    await settle();
    await tick();
    expect(list).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a rejection names the side as the service sends it", sell, "No", () => reject.mockResolvedValue(undefined), "Skipped: sell MSFT."],
    ["an approval without a result says sent", sell, "Approve", () => approve.mockResolvedValue({}), "Approved: sell 1500 MSFT, order sent."],
    [
      "an approval queued for the open says so",
      buy,
      "Approve",
      () => approve.mockResolvedValue({ result: "queued for the open on 2026-03-03" }),
      "Approved: buy 12 AAPL, queued for the open on 2026-03-03.",
    ],
    [
      "a refused answer shows the service's reason and re-enables the buttons",
      sell,
      "Approve",
      () => approve.mockRejectedValue(new ApiError(409, "This request has expired.")),
      "This request has expired.",
    ],
  ])("%s", async (_name, request, button, script, message) => {
    list.mockResolvedValue([request]);
    script();
    render(<ApprovalsPanel />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: button }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(list).toHaveBeenCalledTimes(2);
    const stillListed = screen.queryByRole("button", { name: button }) as HTMLButtonElement | null;
    if (message.startsWith("This")) expect(stillListed?.disabled).toBe(false);
  });

  it("opens one explanation at a time and keeps it open across refreshes", async () => {
    const other = { ...buy, id: 3, symbol: "NVDA", reasoning: { steps: [{ title: "Momentum", text: "Strong" }] } };
    list.mockResolvedValue([buy, other]);
    render(<ApprovalsPanel />);
    await settle();
    const [why1, why2] = screen.getAllByRole("button", { name: "Why?" });
    fireEvent.click(why1!);
    expect(screen.getByRole("list").textContent).toBe("Trend. Above its 200-day averageRisk. Stop two ATRs below");
    fireEvent.click(why2!);
    expect(screen.getAllByRole("list")).toHaveLength(1);
    expect(screen.getByRole("list").textContent).toBe("Momentum. Strong");
    await tick();
    expect(screen.getByRole("button", { name: "Hide why" })).toBeTruthy();
  });
});

describe("ApprovalsPanel on Home", () => {
  it("keeps the answer in view when the last waiting trade leaves the list", async () => {
    list.mockResolvedValueOnce([buy]).mockResolvedValue([]);
    approve.mockResolvedValue({ result: "queued for the open on 2026-03-03" });
    const { container } = render(<ApprovalsPanel compact />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    await settle();
    expect(list).toHaveBeenCalledTimes(2);
    expect(document.querySelector(".appr")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Approved: buy 12 AAPL, queued for the open on 2026-03-03.");
    expect(container.textContent).not.toContain("Nothing waiting");
  });

  it.each([
    ["later today: the time alone", new Date(2026, 2, 2, 17, 0), new Date(2026, 2, 2, 23, 30), false],
    ["tomorrow: with its day", new Date(2026, 2, 2, 17, 0), new Date(2026, 2, 3, 14, 30), true],
    ["earlier on another day: with its day", new Date(2026, 2, 3, 9, 0), new Date(2026, 2, 2, 14, 30), true],
  ])("expiry %s", (_name, now, at, withDay) => {
    const text = expiryTime(at.toISOString(), now);
    const time = at.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });
    expect(text).toContain(time);
    expect(text === time).toBe(!withDay);
    if (withDay) expect(text).toContain(String(at.getDate()));
  });
});
