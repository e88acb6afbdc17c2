import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { outboxToken, register, verifyEmail } from "../../client/auth";
import { signIn } from "../../client/ServiceClient";
import { SignInScreen } from "./SignInScreen";

vi.mock("../../client/auth", () => ({
  register: vi.fn(),
  verifyEmail: vi.fn(),
  outboxToken: vi.fn(),
  googleConfig: async () => ({ enabled: false, client_id: null }),
}));
vi.mock("../../client/ServiceClient", () => ({
  signIn: vi.fn(),
  signInWithGoogle: vi.fn(),
  setHumanCheckToken: vi.fn(),
}));
const login = vi.mocked(signIn);
const registerCall = vi.mocked(register);
const verifyCall = vi.mocked(verifyEmail);
const outbox = vi.mocked(outboxToken);

const build = vi.hoisted(() => ({ development: true }));
vi.mock("./developmentService", () => ({
  get developmentService() {
    return build.development;
  },
}));

const session = { access_token: "a1", refresh_token: "r1", device_id: "dev-1" };
const mfaRequired = new ApiError(401, { error: "mfa_required" });

function type(label: string | RegExp, value: string) {
  fireEvent.input(screen.getByLabelText(label), { target: { value } });
}

function submit() {
  fireEvent.click(screen.getByRole("button", { name: /^(Sign in|Create account)$/ }));
}

function setup() {
  const onSignedIn = vi.fn();
  render(<SignInScreen onSignedIn={onSignedIn} />);
  return onSignedIn;
}

beforeEach(() => {
  build.development = true;
  vi.resetAllMocks();
});
afterEach(cleanup);

describe("signing in", () => {
  it("refuses an 11-character password before any request and sends a 12-character one", async () => {
    login.mockResolvedValue(session);
    const onSignedIn = setup();
    type("Email", "ann@example.com");
    type("Password", "elevenchars");
    submit();
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Use at least 12 characters for the password.");
    expect(login).not.toHaveBeenCalled();

    type("Password", "twelve-chars");
    submit();
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    expect(login.mock.calls).toEqual([["ann@example.com", "twelve-chars", ""]]);
  });

  it("asks for the authenticator code on mfa_required, says when it was wrong, and sends it with the same credentials", async () => {
    login.mockRejectedValueOnce(mfaRequired).mockRejectedValueOnce(mfaRequired).mockResolvedValueOnce(session);
    const onSignedIn = setup();
    expect(screen.queryByLabelText("Authenticator code")).toBeNull();
    type("Email", "mfa@example.com");
    type("Password", "correct horse battery");
    submit();

    const codeField = await screen.findByLabelText("Authenticator code");
    expect(screen.getByRole("alert").textContent).toBe("Enter the 6-digit code from your authenticator app.");
    await waitFor(() => expect(document.activeElement).toBe(codeField));
    expect(codeField.getAttribute("maxlength")).toBe("6");
    expect(codeField.getAttribute("inputmode")).toBe("numeric");
    expect(onSignedIn).not.toHaveBeenCalled();

    // Letters typed or pasted are dropped: the field takes digits only.
    type("Authenticator code", "12a3-4 56");
    expect(codeField).toHaveProperty("value", "123456");
    expect(codeField.getAttribute("pattern")).toBe("[0-9]{6}");

    // A wrong code says so, rather than repeating the first prompt.
    submit();
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "That code is wrong or has expired. Enter the current 6-digit code from your authenticator app.",
      ),
    );

    type("Authenticator code", "654321");
    submit();
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    expect(login.mock.calls).toEqual([
      ["mfa@example.com", "correct horse battery", ""],
      ["mfa@example.com", "correct horse battery", "123456"],
      ["mfa@example.com", "correct horse battery", "654321"],
    ]);
  });

  it("clears the old message when the form's own check stops the next try", async () => {
    login.mockRejectedValue(new ApiError(400, "Incorrect email or password."));
    setup();
    type("Email", "ann@example.com");
    type("Password", "not the password");
    submit();
    await screen.findByRole("alert");
    // The browser refuses the next submission itself (its bubble) and fires "invalid" on the field.
    fireEvent.invalid(screen.getByLabelText("Password"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the service's sentence, keeps the fields, and shows the caption while the request runs", async () => {
    let refuse!: (error: unknown) => void;
    login.mockImplementation(() => new Promise((_resolve, reject) => (refuse = reject)));
    setup();
    type("Email", "ann@example.com");
    type("Password", "wrong password!");
    submit();
    const button = await screen.findByRole("button", { name: "Please wait..." });
    expect(button).toHaveProperty("disabled", true);
    refuse(new ApiError(401, "Incorrect email or password"));
    expect((await screen.findByRole("alert")).textContent).toBe("Incorrect email or password");
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "ann@example.com");
    expect(screen.getByLabelText("Password")).toHaveProperty("value", "wrong password!");
    expect(screen.getByRole("button", { name: "Sign in" })).toHaveProperty("disabled", false);
  });
});

describe("creating an account", () => {
  function toRegister() {
    fireEvent.click(screen.getByRole("button", { name: "New here? Create an account" }));
  }

  it("needs the terms box, records the terms version, and offers the development verify from the outbox", async () => {
    registerCall.mockResolvedValue({ detail: "Account created" });
    outbox.mockResolvedValue("tok_123");
    verifyCall.mockResolvedValue({ detail: "Verified" });
    setup();
    toRegister();
    expect(screen.getByRole("heading").textContent).toBe("Create your account");
    expect(screen.getByLabelText("Password").getAttribute("autocomplete")).toBe("new-password");
    for (const name of ["Terms of Use", "Risk Disclosure"]) {
      const link = screen.getByRole("link", { name });
      expect(link.getAttribute("target")).toBe("_blank");
      expect(link.getAttribute("rel")).toContain("noopener");
    }
    expect(screen.getByRole("link", { name: "Terms of Use" }).getAttribute("href")).toBe("/legal/terms.html");
    expect(screen.getByRole("link", { name: "Risk Disclosure" }).getAttribute("href")).toBe("/legal/risk.html");

    type("Email", "new+user@example.com");
    type("Password", "a long enough password");
    const create = screen.getByRole("button", { name: "Create account" });
    expect(create).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("checkbox"));
    expect(create).toHaveProperty("disabled", false);
    submit();

    const verify = await screen.findByRole("button", { name: "Dev only: verify this email now" });
    expect(screen.getByRole("alert").textContent).toBe("Check your email to verify your address, then sign in.");
    expect(registerCall.mock.calls).toEqual([
      [{ email: "new+user@example.com", password: "a long enough password", accepted_terms: "2026-11-15" }],
    ]);
    expect(outbox.mock.calls).toEqual([["new+user@example.com", "verify_email"]]);

    fireEvent.click(verify);
    expect((await screen.findByText("Email verified (dev). You can sign in now.")).className).toContain("ok");
    expect(verifyCall.mock.calls).toEqual([["tok_123"]]);
    expect(screen.queryByRole("button", { name: "Dev only: verify this email now" })).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe("Welcome back");
  });

  it.each([
    ["a development build whose service has no outbox", true, 1],
    ["a release build", false, 0],
  ])("shows no development button on %s", async (_name, development, outboxAsked) => {
    build.development = development;
    registerCall.mockResolvedValue({});
    outbox.mockResolvedValue(null);
    setup();
    toRegister();
    type("Email", "b@example.com");
    type("Password", "a long enough password");
    fireEvent.click(screen.getByRole("checkbox"));
    submit();
    await screen.findByText("Check your email to verify your address, then sign in.");
    await waitFor(() => expect(screen.getByRole("button", { name: "Create account" })).toHaveProperty("disabled", false));
    expect(outbox).toHaveBeenCalledTimes(outboxAsked);
    expect(screen.queryByRole("button", { name: /Dev only/ })).toBeNull();
  });

  it("shows the verification refusal as its own sentence", async () => {
    registerCall.mockResolvedValue({});
    outbox.mockResolvedValue("t");
    verifyCall.mockRejectedValue(new ApiError(400, "Token expired"));
    setup();
    toRegister();
    type("Email", "c@example.com");
    type("Password", "a long enough password");
    fireEvent.click(screen.getByRole("checkbox"));
    submit();
    fireEvent.click(await screen.findByRole("button", { name: "Dev only: verify this email now" }));
    expect((await screen.findByText("Verification failed.")).className).toContain("err");
  });

  it("keeps the typed e-mail and password when switching mode and clears only the message", async () => {
    login.mockRejectedValue(new ApiError(401, "Incorrect email or password"));
    setup();
    type("Email", "ann@example.com");
    type("Password", "some long password");
    submit();
    await screen.findByRole("alert");
    toRegister();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "ann@example.com");
    expect(screen.getByLabelText("Password")).toHaveProperty("value", "some long password");
    expect(screen.queryByRole("button", { name: "Forgot your password?" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Have an account? Sign in" }));
    expect(screen.getByRole("button", { name: "Forgot your password?" })).toBeTruthy();
  });
});

it("'Forgot your password?' moves the address to the forgotten-password page", () => {
  setup();
  fireEvent.click(screen.getByRole("button", { name: "Forgot your password?" }));
  expect(window.location.hash).toBe("#/forgot");
  window.location.hash = "";
});
