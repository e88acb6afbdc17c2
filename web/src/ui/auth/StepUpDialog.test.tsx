import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, scriptService, type Sent } from "../../testing/scriptedService";

// The request layer holds the registered handler and the step-up token in module
// state, so every test starts from fresh modules.
type Client = typeof import("../../client/ServiceClient");
type Dialog = typeof import("./StepUpDialog");
let client: Client;
let dialogModule: Dialog;

const stepUpRequired = () => json(403, { detail: { error: "step_up_required" } });

/**
 * A protected setting that needs a step-up token "su-1", and a step-up that accepts
 * "right password" or the Google credential "fresh-google".
 */
function protectedService(): Sent[] {
  return scriptService({
    "GET /api/v1/auth/google/config": () => json(200, { enabled: true, client_id: "cid" }),
    "PUT /api/v1/risk": (s) => (s.headers.get("X-Step-Up") === "su-1" ? json(200, { saved: true }) : stepUpRequired()),
    "POST /api/v1/auth/step-up": (s) => {
      const body = s.body as { password: string; google_credential: string | null };
      return body.password === "right password" || body.google_credential === "fresh-google"
        ? json(200, { step_up_token: "su-1", expires_in: 300 })
        : json(401, { detail: "Password is incorrect" });
    },
  });
}

function mount(googleOnly = false) {
  return render(<dialogModule.StepUpDialog googleOnly={googleOnly} />);
}

/** Starts the protected save; its outcome is kept for the test to read. */
function save() {
  const outcome = client.apiRequest("/api/v1/risk", { method: "PUT", body: { max_daily_loss: 0.02 } }).then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  return outcome;
}

const stepUps = (sent: Sent[]) => sent.filter((s) => s.path === "/api/v1/auth/step-up");

beforeEach(async () => {
  vi.resetModules();
  client = await import("../../client/ServiceClient");
  dialogModule = await import("./StepUpDialog");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("StepUpDialog", () => {
  it("shows nothing until a request needs it, then opens as a modal with the focus in the password", async () => {
    protectedService();
    mount();
    expect(document.body.textContent).toBe("");
    void save();
    const dialog = await screen.findByRole("dialog", { name: "Confirm it's you" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("modal-bg top");
    expect(dialog.textContent).toContain(
      "This action changes something important. Re-enter your password to continue (valid for 5 minutes).",
    );
    const password = screen.getByLabelText("Password");
    await waitFor(() => expect(document.activeElement).toBe(password));
    expect(password.getAttribute("autocomplete")).toBe("current-password");
    expect(screen.getByLabelText("Authenticator code (if you use MFA)").getAttribute("maxlength")).toBe("6");
  });

  it("stays open on Escape and on a click outside; Cancel fails the request with 'Cancelled' and sends nothing", async () => {
    const sent = protectedService();
    mount();
    const outcome = save();
    const dialog = await screen.findByRole("dialog");
    fireEvent.keyDown(screen.getByLabelText("Password"), { key: "Escape" });
    fireEvent.click(dialog);
    fireEvent.mouseDown(dialog);
    expect(screen.getByRole("dialog")).toBe(dialog);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    const result = await outcome;
    expect(result).toHaveProperty("error.message", "Cancelled");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stepUps(sent)).toHaveLength(0);
    expect(sent.filter((s) => s.path === "/api/v1/risk")).toHaveLength(1);
  });

  it("shows a refusal in place, then a right password completes the waiting request without pressing it again", async () => {
    const sent = protectedService();
    mount();
    const outcome = save();
    await screen.findByRole("dialog");
    fireEvent.input(screen.getByLabelText("Password"), { target: { value: "wrong password" } });
    fireEvent.input(screen.getByLabelText("Authenticator code (if you use MFA)"), { target: { value: "123456" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Password is incorrect");
    expect(screen.getByRole("dialog")).toBeTruthy();

    fireEvent.input(screen.getByLabelText("Password"), { target: { value: "right password" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await outcome).toEqual({ value: { saved: true } });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stepUps(sent).map((s) => s.body)).toEqual([
      { password: "wrong password", totp_code: "123456", google_credential: null },
      { password: "right password", totp_code: "123456", google_credential: null },
    ]);
  });

  it("opens with empty fields every time, even after a failed attempt", async () => {
    protectedService();
    mount();
    const first = save();
    await screen.findByRole("dialog");
    fireEvent.input(screen.getByLabelText("Password"), { target: { value: "wrong password" } });
    fireEvent.input(screen.getByLabelText("Authenticator code (if you use MFA)"), { target: { value: "999999" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await screen.findByRole("alert");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await first;

    void save();
    await screen.findByRole("dialog");
    expect(screen.getByLabelText("Password")).toHaveProperty("value", "");
    expect(screen.getByLabelText("Authenticator code (if you use MFA)")).toHaveProperty("value", "");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("google-only: no password and no Confirm; Enter in the code field sends an empty password and shows the refusal", async () => {
    const sent = protectedService();
    mount(true);
    void save();
    await screen.findByRole("dialog");
    expect(screen.getByRole("dialog").textContent).toContain("Confirm below to continue (valid for 5 minutes).");
    expect(screen.getByText(/Your account signs in with Google/)).toBeTruthy();
    expect(screen.queryByLabelText("Password")).toBeNull();
    expect(screen.queryByRole("button", { name: "Confirm" })).toBeNull();
    const code = screen.getByLabelText("Authenticator code (if you use MFA)");
    await waitFor(() => expect(document.activeElement).toBe(code));

    fireEvent.input(code, { target: { value: "123456" } });
    fireEvent.submit(code.closest("form") as HTMLFormElement);
    expect((await screen.findByRole("alert")).textContent).toBe("Password is incorrect");
    expect(stepUps(sent).map((s) => s.body)).toEqual([{ password: "", totp_code: "123456", google_credential: null }]);
  });

  it("google-only: a fresh Google sign-in confirms and the waiting request goes on", async () => {
    let googleCallback: ((answer: { credential: string }) => void) | undefined;
    const renderButton = vi.fn();
    vi.stubGlobal("google", {
      accounts: {
        id: {
          initialize: (options: { callback: typeof googleCallback }) => (googleCallback = options.callback),
          renderButton,
        },
      },
    });
    const sent = protectedService();
    mount(true);
    const outcome = save();
    await screen.findByRole("dialog");
    await waitFor(() => expect(renderButton).toHaveBeenCalled());
    expect(renderButton.mock.calls[0]?.[1]).toMatchObject({ text: "continue_with" });

    googleCallback?.({ credential: "fresh-google" });
    expect(await outcome).toEqual({ value: { saved: true } });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(stepUps(sent).map((s) => s.body)).toEqual([{ password: "", totp_code: null, google_credential: "fresh-google" }]);
  });

  it("unregisters on unmount: a later step_up_required reaches the caller as an ordinary error", async () => {
    protectedService();
    const view = mount();
    act(() => view.unmount());
    const result = await save();
    expect(result).toHaveProperty("error.status", 403);
    expect(result).toHaveProperty("error.detail", { error: "step_up_required" });
  });
});
