import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import * as security from "../../client/security";
import { TELEGRAM_POLL_MS, TelegramLinkPanel } from "./TelegramLinkPanel";

vi.mock("../../client/security", () => ({
  getTelegram: vi.fn(),
  requestTelegramLink: vi.fn(),
  unlinkTelegram: vi.fn(),
}));
const api = vi.mocked(security);
const unlinked = { configured: true, linked: [], bot: "selmora_bot" };
const linked = { configured: true, linked: [{ id: 7, username: "ann" }], bot: "selmora_bot" };

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(api)) fn.mockReset();
  api.requestTelegramLink.mockResolvedValue({ command: "/link abc" });
  api.unlinkTelegram.mockResolvedValue(undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const poll = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(TELEGRAM_POLL_MS);
  });
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

describe("TelegramLinkPanel", () => {
  it("keeps a failed poll's error through later good polls until the next link or unlink", async () => {
    api.getTelegram
      .mockResolvedValueOnce(unlinked)
      .mockRejectedValueOnce(new ApiError(503, "Telegram is unreachable"))
      .mockResolvedValueOnce(linked)
      .mockResolvedValue(linked);
    render(<TelegramLinkPanel />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Connect Telegram" }));
    await settle();
    expect(screen.getByText("/link abc")).toBeTruthy();

    await poll();
    expect(alertText()).toBe("Telegram is unreachable");
    await poll();
    // The chat is linked and listed, yet the failure stays on screen.
    expect(screen.getByText(/Connected as @ann/)).toBeTruthy();
    expect(alertText()).toBe("Telegram is unreachable");

    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(api.unlinkTelegram).toHaveBeenCalledWith(7);
    expect(alertText()).toBeNull();
  });

  it("stands the first load's failure in place of the card", async () => {
    api.getTelegram.mockRejectedValue(new ApiError(500, "Server error"));
    render(<TelegramLinkPanel />);
    await settle();
    expect(alertText()).toBe("Server error");
    expect(screen.queryByRole("heading")).toBeNull();
  });
});
