import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as security from "../../client/security";
import { sampleMe } from "../../testing/sampleMe";
import { ProtectionScoreRing } from "./ProtectionScoreRing";
import { SecurityCenter } from "./SecurityCenter";

vi.mock("../../client/security", () => ({
  getDevices: vi.fn(),
  getPosture: vi.fn(),
  getAllowList: vi.fn(),
  saveAllowList: vi.fn(),
  removeAllowList: vi.fn(),
  signOutDevice: vi.fn(),
  enrollAuthenticator: vi.fn(),
  confirmAuthenticator: vi.fn(),
}));
const api = vi.mocked(security);

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.getDevices.mockResolvedValue([
    { id: "a", label: "This laptop", current: true, last_seen: "2026-03-02T15:30:00Z" },
    { id: "b", label: "Phone", current: false, last_seen: "2026-03-01T15:30:00Z" },
  ]);
  api.getPosture.mockResolvedValue({
    score: 55,
    kill_switch: false,
    items: [],
    not_built: [],
    recent: [{ ts: "2026-03-02T15:30:00Z", action: "sign_in.failed" }],
  });
  api.getAllowList.mockResolvedValue({ entries: ["110.0.0.12"], your_ip: "10.0.0.1" });
  api.removeAllowList.mockResolvedValue(undefined);
});
afterEach(cleanup);

describe("ProtectionScoreRing", () => {
  it.each([
    [100, "var(--good)"],
    [80, "var(--good)"],
    [79, "var(--warn)"],
    [55, "var(--warn)"],
    [54, "var(--bad)"],
  ])("draws a score of %i in %s", (score, colour) => {
    const { container } = render(<ProtectionScoreRing score={score} />);
    expect(container.querySelector("[data-arc]")?.getAttribute("stroke")).toBe(colour);
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe(`Protection score ${score} out of 100`);
  });
});

describe("SecurityCenter", () => {
  it("compares the current address with whole entries, clears with a delete, and spares the current device", async () => {
    render(<SecurityCenter me={{ ...sampleMe, mfa_enabled: false }} reload={vi.fn()} />);
    // "10.0.0.1" is part of "110.0.0.12" as text, but not an entry of the list.
    const list = await screen.findByLabelText<HTMLTextAreaElement>("Allowed addresses");
    await waitFor(() => expect(list.value).toBe("110.0.0.12"));
    fireEvent.click(screen.getByRole("button", { name: "Add my current address" }));
    expect(list.value).toBe("110.0.0.12\n10.0.0.1");
    expect(screen.queryByRole("button", { name: "Add my current address" })).toBeNull();

    expect(screen.queryByRole("button", { name: "Sign out This laptop" })).toBeNull();
    expect(screen.getByRole("button", { name: "Sign out Phone" })).toBeTruthy();
    // An event without an address ends with a blank after its words.
    expect(screen.getByText((_, el) => el?.tagName === "P" && !!el.textContent?.endsWith(" · sign in failed "))).toBeTruthy();

    fireEvent.input(list, { target: { value: " ,\n\t, " } });
    fireEvent.click(screen.getByRole("button", { name: "Save (asks for your password)" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Allow-list removed."));
    expect(api.removeAllowList).toHaveBeenCalledTimes(1);
    expect(api.saveAllowList).not.toHaveBeenCalled();
  });
});

describe("SecurityCenter after a change", () => {
  it("reports a failed reload as the save's failure, keeps what was shown and the chip on", async () => {
    api.getAllowList.mockResolvedValueOnce({ entries: [], your_ip: "10.0.0.1" });
    render(<SecurityCenter me={sampleMe} reload={vi.fn()} />);
    const list = await screen.findByLabelText<HTMLTextAreaElement>("Allowed addresses");
    expect(screen.getByRole("heading", { name: /IP allow-list/ }).textContent).toContain("off");

    let failPosture: (error: unknown) => void = () => {};
    api.getPosture.mockReturnValueOnce(new Promise((_, reject) => (failPosture = reject)));
    api.saveAllowList.mockResolvedValue({ entries: ["203.0.113.7"] });
    fireEvent.input(list, { target: { value: "203.0.113.7" } });
    fireEvent.click(screen.getByRole("button", { name: "Save (asks for your password)" }));
    // Saved, reload still out: the chip already follows the saved list.
    await waitFor(() => expect(api.getPosture).toHaveBeenCalledTimes(2));
    expect(screen.getByRole("heading", { name: /IP allow-list/ }).textContent).toContain("on");

    failPosture(new Error("Cannot reach the trading service."));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Cannot reach the trading service."));
    expect(screen.getByRole("heading", { name: /IP allow-list/ }).textContent).toContain("on");
    expect(screen.getByRole("heading", { name: "Wallet protection" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign out Phone" })).toBeTruthy();
    expect(list.value).toBe("203.0.113.7");
  });
});
