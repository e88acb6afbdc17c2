import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { calls, json, scriptService, type Sent } from "../../testing/scriptedService";

// The configuration, the script and the credential receiver are page-wide, so every
// test loads fresh copies of the modules.
type Button = typeof import("./GoogleSignInButton");
type Screen = typeof import("./SignInScreen");
let button: Button;
let signInScreen: Screen;

/** A stand-in for Google Identity Services: remembers the callback, draws a plain button. */
function fakeGoogle() {
  const google = {
    callback: null as ((answer: { credential?: unknown }) => void) | null,
    initialize: vi.fn((options: { callback: (answer: { credential?: unknown }) => void }) => {
      google.callback = options.callback;
    }),
    renderButton: vi.fn((parent: HTMLElement, _options?: unknown) => {
      const drawn = document.createElement("button");
      drawn.textContent = "Google";
      parent.append(drawn);
    }),
  };
  vi.stubGlobal("google", { accounts: { id: google } });
  return google;
}

const configPath = "GET /api/v1/auth/google/config";
const configRequests = (sent: Sent[]) => sent.filter((s) => `${s.method} ${s.path}` === configPath).length;
const gsiScripts = () => document.head.querySelectorAll('script[src*="accounts.google.com"]');

beforeEach(async () => {
  vi.resetModules();
  button = await import("./GoogleSignInButton");
  signInScreen = await import("./SignInScreen");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  gsiScripts().forEach((s) => s.remove());
});

describe("GoogleSignInButton", () => {
  it.each([
    ["switched off", json(200, { enabled: false, client_id: "cid" })],
    ["on without a client id", json(200, { enabled: true, client_id: null })],
    ["not JSON", new Response("<html>oops</html>", { status: 200 })],
    ["failing", json(500, { detail: "boom" })],
  ])("stays hidden, without a divider or Google's script, when the configuration is %s", async (_name, answer) => {
    const sent = scriptService({ [configPath]: () => answer.clone() });
    render(<button.GoogleSignInButton onCredential={() => undefined} />);
    await waitFor(() => expect(configRequests(sent)).toBe(1));
    await Promise.resolve();
    expect(screen.queryByText("or")).toBeNull();
    expect(screen.queryByRole("group", { name: "Sign in with Google" })).toBeNull();
    expect(gsiScripts()).toHaveLength(0);
  });

  it("asks for the configuration once per page and hands credentials to the button placed last", async () => {
    const sent = scriptService({ [configPath]: () => json(200, { enabled: true, client_id: "cid-1" }) });
    const google = fakeGoogle();
    const first = vi.fn();
    const second = vi.fn();
    render(<button.GoogleSignInButton onCredential={first} />);
    await waitFor(() => expect(google.renderButton).toHaveBeenCalledTimes(1));
    render(<button.GoogleSignInButton onCredential={second} text="continue_with" />);
    await waitFor(() => expect(google.renderButton).toHaveBeenCalledTimes(2));

    expect(configRequests(sent)).toBe(1);
    expect(google.initialize.mock.calls[0]?.[0]).toMatchObject({ client_id: "cid-1", ux_mode: "popup" });
    expect(google.renderButton.mock.calls[1]?.[1]).toEqual({
      theme: "outline",
      size: "large",
      text: "continue_with",
      shape: "pill",
      width: 320,
    });
    expect(screen.getAllByRole("group", { name: "Sign in with Google" })).toHaveLength(2);

    google.callback?.({ credential: "cred-A" });
    expect(second).toHaveBeenCalledWith("cred-A");
    expect(first).not.toHaveBeenCalled();
  });

  it("stays hidden when Google's script fails to load, and the next button tries again", async () => {
    scriptService({ [configPath]: () => json(200, { enabled: true, client_id: "cid" }) });
    const view = render(<button.GoogleSignInButton onCredential={() => undefined} />);
    await waitFor(() => expect(gsiScripts()).toHaveLength(1));
    const script = gsiScripts()[0] as HTMLScriptElement;
    expect(script.async).toBe(true);
    fireEvent.error(script);
    await waitFor(() => expect(gsiScripts()).toHaveLength(0));
    expect(screen.queryByText("or")).toBeNull();
    view.unmount();

    render(<button.GoogleSignInButton onCredential={() => undefined} />);
    await waitFor(() => expect(gsiScripts()).toHaveLength(1));
  });
});

describe("Google sign-in on the sign-in screen", () => {
  const session = { access_token: "a", refresh_token: "r", device_id: "d" };

  it("refuses a Google registration before the terms box is ticked and sends nothing", async () => {
    const sent = scriptService({ [configPath]: () => json(200, { enabled: true, client_id: "cid" }) });
    const google = fakeGoogle();
    render(<signInScreen.SignInScreen onSignedIn={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "New here? Create an account" }));
    await waitFor(() => expect(google.renderButton).toHaveBeenCalled());
    expect(google.renderButton.mock.calls.at(-1)?.[1]).toMatchObject({ text: "signup_with" });

    google.callback?.({ credential: "cred" });
    expect((await screen.findByRole("alert")).textContent).toBe("Please tick the box to agree to the Terms first.");
    expect(calls(sent)).toEqual([]);
  });

  it("keeps a Google credential pending for its authenticator code and retries the code", async () => {
    const codes: unknown[] = [];
    const sent = scriptService({
      [configPath]: () => json(200, { enabled: true, client_id: "cid" }),
      "POST /api/v1/auth/google": (s) => {
        const body = s.body as { totp_code: unknown };
        codes.push(body.totp_code);
        if (body.totp_code === null) return json(401, { detail: { error: "mfa_required" } });
        if (body.totp_code === "111111") return json(401, { detail: "Invalid authenticator code" });
        return json(200, session);
      },
    });
    const google = fakeGoogle();
    const onSignedIn = vi.fn();
    render(<signInScreen.SignInScreen onSignedIn={onSignedIn} />);
    await waitFor(() => expect(google.callback).not.toBeNull());

    google.callback?.({ credential: "cred-G" });
    await screen.findByLabelText("Authenticator code");
    expect(screen.getByRole("alert").textContent).toBe(
      "Enter the 6-digit code from your authenticator app to finish signing in with Google.",
    );
    // The e-mail and password fields give way while the credential waits.
    expect(screen.queryByLabelText("Email")).toBeNull();
    expect(screen.queryByLabelText("Password")).toBeNull();

    for (const [code, outcome] of [["111111", "Invalid authenticator code"], ["222222", null]] as const) {
      fireEvent.input(screen.getByLabelText("Authenticator code"), { target: { value: code } });
      fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
      if (outcome) expect(await screen.findByText(outcome)).toBeTruthy();
    }
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    expect(codes).toEqual([null, "111111", "222222"]);
    const credentials = sent.filter((s) => s.path === "/api/v1/auth/google").map((s) => (s.body as { credential: unknown }).credential);
    expect(credentials).toEqual(["cred-G", "cred-G", "cred-G"]);
  });
});
