import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { forgotPassword, outboxToken, resetPassword, verifyEmail } from "../../client/auth";
import type { AccountNotice } from "../../client/types/Auth";
import { AccountLinkPage } from "./AccountLinkPage";

vi.mock("../../client/auth", () => ({
  verifyEmail: vi.fn(),
  forgotPassword: vi.fn(),
  resetPassword: vi.fn(),
  outboxToken: vi.fn(),
}));
const verify = vi.mocked(verifyEmail);
const forgot = vi.mocked(forgotPassword);
const reset = vi.mocked(resetPassword);
const outbox = vi.mocked(outboxToken);

const build = vi.hoisted(() => ({ development: true }));
vi.mock("./developmentService", () => ({
  get developmentService() {
    return build.development;
  },
}));

beforeEach(() => {
  vi.resetAllMocks();
  build.development = true;
});
afterEach(cleanup);

describe("verify", () => {
  it.each<[string, string | null, () => Promise<AccountNotice>, string, string]>([
    ["the service's wording", "tok-1", async () => ({ detail: "Email verified." }), "ok", "Email verified."],
    ["the fallback", "tok-1", async () => ({}), "ok", "Verified."],
    [
      "no token: still asked, refusal shown",
      null,
      async () => {
        throw new ApiError(400, "Invalid or expired link");
      },
      "err",
      "Invalid or expired link",
    ],
  ])("%s", async (_name, token, answer, kind, text) => {
    verify.mockImplementation(answer);
    render(<AccountLinkPage route="verify" token={token} onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Verify your email");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(text);
    expect(alert.className).toBe(`alert ${kind}`);
    expect(verify.mock.calls).toEqual([[token ?? ""]]);
    expect(screen.queryByRole("button", { name: /Send|Update/ })).toBeNull();
  });

  it("drops the answer for a link the user has already left", async () => {
    let answer!: (error: unknown) => void;
    verify.mockImplementation(() => new Promise((_resolve, reject) => (answer = reject)));
    const view = render(<AccountLinkPage route="verify" token="old" onLeave={() => undefined} />);
    await waitFor(() => expect(answer).toBeTypeOf("function"));
    view.rerender(<AccountLinkPage route="forgot" token={null} onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Forgot your password?");
    answer(new ApiError(400, "Invalid or expired link"));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("reset", () => {
  it("refuses an 11-character password before any request, then sends every press", async () => {
    reset.mockResolvedValue({});
    render(<AccountLinkPage route="reset" token="rt_9" onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Choose a new password");
    const field = screen.getByLabelText("New password (12+ characters)");
    expect(field.getAttribute("autocomplete")).toBe("new-password");
    fireEvent.input(field, { target: { value: "elevenchars" } });
    fireEvent.click(screen.getByRole("button", { name: "Update password" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Use at least 12 characters for the password.");
    expect(reset).not.toHaveBeenCalled();

    fireEvent.input(field, { target: { value: "twelve-chars" } });
    const button = screen.getByRole("button", { name: "Update password" });
    fireEvent.click(button);
    // Not disabled while running: a quick second press is a second request.
    expect(button).toHaveProperty("disabled", false);
    fireEvent.click(button);
    expect((await screen.findByRole("alert")).textContent).toBe("Done.");
    await waitFor(() => expect(reset).toHaveBeenCalledTimes(2));
    expect(reset.mock.calls).toEqual([
      ["rt_9", "twelve-chars"],
      ["rt_9", "twelve-chars"],
    ]);
    expect(field).toHaveProperty("value", "twelve-chars");
  });

  it("shows a validation list from the service as one sentence", async () => {
    reset.mockRejectedValue(
      new ApiError(422, [{ msg: "Password is too common" }, { msg: "Password contains your email name" }]),
    );
    render(<AccountLinkPage route="reset" token="rt" onLeave={() => undefined} />);
    fireEvent.input(screen.getByLabelText("New password (12+ characters)"), { target: { value: "password1234" } });
    fireEvent.click(screen.getByRole("button", { name: "Update password" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Password is too common; Password contains your email name");
  });
});

describe("forgot", () => {
  it.each([
    ["a development build offers the mailed reset link", true, "tok_r1", 1],
    ["a development build whose service has no outbox offers nothing", true, null, 1],
    ["a release build never asks for the outbox", false, "tok_r1", 0],
  ])("%s", async (_name, development, token, outboxAsked) => {
    build.development = development;
    forgot.mockResolvedValue({ detail: "If that account exists, we sent a link." });
    outbox.mockResolvedValue(token);
    render(<AccountLinkPage route="forgot" token={null} onLeave={() => undefined} />);
    fireEvent.input(screen.getByLabelText("Email"), { target: { value: "ann@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Send reset link" }));
    expect((await screen.findByRole("alert")).textContent).toBe("If that account exists, we sent a link.");
    expect(forgot.mock.calls).toEqual([["ann@example.com"]]);
    expect(verify).not.toHaveBeenCalled();
    expect(outbox.mock.calls).toEqual(outboxAsked ? [["ann@example.com", "reset_password"]] : []);

    const shortcut = screen.queryByRole("button", { name: "Dev only: open the reset link now" });
    expect(shortcut !== null).toBe(development && token !== null);
    if (shortcut) {
      fireEvent.click(shortcut);
      expect(window.location.hash).toBe("#/reset?token=tok_r1");
      window.location.hash = "";
    }
  });

  it("clears an old message when the form's own check stops the next try", async () => {
    forgot.mockRejectedValue(new ApiError(429, "Too many requests. Try again in a minute."));
    render(<AccountLinkPage route="forgot" token={null} onLeave={() => undefined} />);
    const email = screen.getByLabelText("Email");
    fireEvent.input(email, { target: { value: "ann@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Send reset link" }));
    await screen.findByRole("alert");
    fireEvent.invalid(email);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

it("'Back to sign in' clears the fragment and leaves", () => {
  window.history.replaceState(null, "", "/index.html?x=1#/reset?token=abc");
  const onLeave = vi.fn();
  render(<AccountLinkPage route="reset" token="abc" onLeave={onLeave} />);
  fireEvent.click(screen.getByRole("button", { name: "Back to sign in" }));
  expect(onLeave).toHaveBeenCalledTimes(1);
  expect(window.location.hash).toBe("");
  expect(window.location.pathname + window.location.search).toBe("/index.html?x=1");
});
