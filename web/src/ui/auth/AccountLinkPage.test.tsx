import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AccountLinkPage } from "./AccountLinkPage";
import { calls, json, scriptService } from "./scriptedService";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("verify", () => {
  it.each([
    ["the service's wording", "tok-1", json(200, { detail: "Email verified." }), "ok", "Email verified."],
    ["the fallback", "tok-1", json(200, {}), "ok", "Verified."],
    ["no token: still asked, refusal shown", null, json(400, { detail: "Invalid or expired link" }), "err", "Invalid or expired link"],
  ])("%s", async (_name, token, answer, kind, text) => {
    const sent = scriptService({ "POST /api/v1/auth/verify-email": () => answer });
    render(<AccountLinkPage route="verify" token={token} onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Verify your email");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(text);
    expect(alert.className).toBe(`alert ${kind}`);
    expect(sent.map((s) => s.body)).toEqual([{ token: token ?? "" }]);
    expect(sent[0]?.headers.get("Authorization")).toBeNull();
    expect(screen.queryByRole("button", { name: /Send|Update/ })).toBeNull();
  });

  it("drops the answer for a link the user has already left", async () => {
    let answer!: (r: Response) => void;
    scriptService({ "POST /api/v1/auth/verify-email": () => new Promise<Response>((r) => (answer = r)) });
    const view = render(<AccountLinkPage route="verify" token="old" onLeave={() => undefined} />);
    await waitFor(() => expect(answer).toBeTypeOf("function"));
    view.rerender(<AccountLinkPage route="forgot" token={null} onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Forgot your password?");
    answer(json(400, { detail: "Invalid or expired link" }));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("reset", () => {
  it("refuses an 11-character password before any request, then sends every press", async () => {
    const sent = scriptService({ "POST /api/v1/auth/password/reset": () => json(200, {}) });
    render(<AccountLinkPage route="reset" token="rt_9" onLeave={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("Choose a new password");
    const field = screen.getByLabelText("New password (12+ characters)");
    expect(field.getAttribute("autocomplete")).toBe("new-password");
    fireEvent.input(field, { target: { value: "elevenchars" } });
    fireEvent.click(screen.getByRole("button", { name: "Update password" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Use at least 12 characters for the password.");
    expect(sent).toEqual([]);

    fireEvent.input(field, { target: { value: "twelve-chars" } });
    const button = screen.getByRole("button", { name: "Update password" });
    fireEvent.click(button);
    // Not disabled while running: a quick second press is a second request.
    expect(button).toHaveProperty("disabled", false);
    fireEvent.click(button);
    expect((await screen.findByRole("alert")).textContent).toBe("Done.");
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent.map((s) => s.body)).toEqual([
      { token: "rt_9", new_password: "twelve-chars" },
      { token: "rt_9", new_password: "twelve-chars" },
    ]);
    expect(field).toHaveProperty("value", "twelve-chars");
  });

  it("shows a validation list from the service as one sentence", async () => {
    scriptService({
      "POST /api/v1/auth/password/reset": () =>
        json(422, { detail: [{ msg: "Password is too common" }, { msg: "Password contains your email name" }] }),
    });
    render(<AccountLinkPage route="reset" token="rt" onLeave={() => undefined} />);
    fireEvent.input(screen.getByLabelText("New password (12+ characters)"), { target: { value: "password1234" } });
    fireEvent.click(screen.getByRole("button", { name: "Update password" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Password is too common; Password contains your email name");
  });
});

it("forgot: sends the e-mail and shows the service's wording", async () => {
  const sent = scriptService({
    "POST /api/v1/auth/password/forgot": () => json(200, { detail: "If that account exists, we sent a link." }),
  });
  render(<AccountLinkPage route="forgot" token={null} onLeave={() => undefined} />);
  fireEvent.input(screen.getByLabelText("Email"), { target: { value: "ann@example.com" } });
  fireEvent.click(screen.getByRole("button", { name: "Send reset link" }));
  expect((await screen.findByRole("alert")).textContent).toBe("If that account exists, we sent a link.");
  expect(calls(sent)).toEqual(["POST /api/v1/auth/password/forgot"]);
  expect(sent[0]?.body).toEqual({ email: "ann@example.com" });
});

it("'Back to sign in' clears the fragment and leaves", () => {
  scriptService({});
  window.history.replaceState(null, "", "/index.html?x=1#/reset?token=abc");
  const onLeave = vi.fn();
  render(<AccountLinkPage route="reset" token="abc" onLeave={onLeave} />);
  fireEvent.click(screen.getByRole("button", { name: "Back to sign in" }));
  expect(onLeave).toHaveBeenCalledTimes(1);
  expect(window.location.hash).toBe("");
  expect(window.location.pathname + window.location.search).toBe("/index.html?x=1");
});
