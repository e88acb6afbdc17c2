import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { getMe } from "../../client/account";
import { getCalendar, getIndices } from "../../client/market";
import { getRiskSettings } from "../../client/risk";
import { restoreSession, signOut } from "../../client/ServiceClient";
import type { Me } from "../../client/types/Me";
import { sampleMe } from "../../testing/sampleMe";
import { AppFrame } from "./AppFrame";
import { loadView } from "./viewChunks";
import { VIEWS } from "./views";

// The frame is tested on its own: the account pages are stand-ins that expose their props.
vi.mock("../../client/ServiceClient", () => ({ restoreSession: vi.fn(), signOut: vi.fn() }));
vi.mock("../../client/account", () => ({ getMe: vi.fn() }));
vi.mock("../../client/market", () => ({
  getIndices: vi.fn(),
  getCalendar: vi.fn(),
  // The Market view's own loads stay pending: these tests are about the frame.
  getHistory: vi.fn(() => new Promise(() => {})),
  getScreenerPresets: vi.fn(() => new Promise(() => {})),
  screenStocks: vi.fn(() => new Promise(() => {})),
}));
vi.mock("../../client/risk", () => ({ getRiskSettings: vi.fn() }));
vi.mock("../auth/SignInScreen", () => ({
  SignInScreen: ({ onSignedIn }: { onSignedIn: () => void }) => (
    <button type="button" onClick={onSignedIn}>
      stand-in sign in
    </button>
  ),
}));
vi.mock("../auth/AccountLinkPage", () => ({
  AccountLinkPage: ({ route, token }: { route: string; token: string | null }) => (
    <p>
      account link {route} {String(token)}
    </p>
  ),
}));
vi.mock("../auth/StepUpDialog", () => ({ StepUpDialog: () => null }));

const restore = vi.mocked(restoreSession);

const member: Me = sampleMe;
const operator: Me = { ...member, email: "op@example.com", is_admin: true };

/** The service calls the frame makes, each answered by the function of its name. */
const called = { me: vi.mocked(getMe), indices: vi.mocked(getIndices), calendar: vi.mocked(getCalendar), risk: vi.mocked(getRiskSettings) };
type Call = keyof typeof called;
let routes: Record<Call, () => unknown>;
function serve(extra: Partial<Record<Call, () => unknown>>) {
  routes = {
    me: () => member,
    indices: () => ({}),
    calendar: () => ({ open_now: true, close: "16:00", next_trading_day: "2026-12-14" }),
    risk: () => ({ kill_switch: false, approved_symbols: null }),
    ...extra,
  };
  for (const name of Object.keys(called) as Call[]) {
    (called[name] as ReturnType<typeof vi.fn>).mockImplementation(async () => routes[name]());
  }
}
function calls(name: Call): number {
  return called[name].mock.calls.length;
}
async function signedIn(me: Me = member) {
  restore.mockResolvedValue(true);
  serve({ me: () => me });
  render(<AppFrame />);
  await screen.findByRole("navigation", { name: "Main" });
}
function navButton(label: string) {
  return within(screen.getByRole("navigation", { name: "Main" })).getByRole("button", { name: label });
}

beforeEach(() => {
  for (const fn of Object.values(called)) fn.mockReset();
  restore.mockReset();
  vi.mocked(signOut).mockReset();
  window.location.hash = "";
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
// The views' chunks are fetched up front, as the frame's idle prefetch would, so these tests
// see views draw at once; loading a chunk on first use is ViewSlot's test.
beforeAll(() => Promise.all(VIEWS.map((entry) => loadView(entry))), 120_000);

afterEach(async () => {
  await act(() => cleanup());
  vi.useRealTimers();
});

describe("start-up", () => {
  it.each([
    ["no stored session", false, () => member, "stand-in sign in", 0],
    ["a session and an account", true, () => member, "ann@example.com", 1],
    [
      "a session whose account cannot be loaded",
      true,
      () => {
        throw new Error("boom");
      },
      "stand-in sign in",
      1,
    ],
  ])("%s", async (_, restored, me, shown, meCalls) => {
    let finish: (value: boolean) => void = () => {};
    restore.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    serve({ me: me });
    render(<AppFrame />);
    expect(screen.getByText("Loading...")).toBeTruthy();
    finish(restored);
    await screen.findByText(shown, { exact: false });
    expect(calls("me")).toBe(meCalls);
    expect(screen.queryByText("Loading...")).toBeNull();
  });

  it("opens an account link only while nobody is signed in", async () => {
    window.location.hash = "#/reset?token=abc_9-Z";
    restore.mockResolvedValue(false);
    serve({ me: () => member });
    render(<AppFrame />);
    await screen.findByText("account link reset abc_9-Z");

    await act(() => cleanup());
    await signedIn();
    expect(screen.queryByText(/account link/)).toBeNull();
  });

  it("signs in through the sign-in screen's done action", async () => {
    restore.mockResolvedValue(false);
    serve({ me: () => member });
    render(<AppFrame />);
    fireEvent.click(await screen.findByText("stand-in sign in"));
    await screen.findByRole("navigation", { name: "Main" });
  });
});

describe("navigation", () => {
  it("shows the operator group only to operators, also after switching accounts", async () => {
    await signedIn(member);
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(within(nav).getAllByRole("heading").map((h) => h.textContent)).toEqual(["More", "Account"]);
    for (const text of ["Operator", "Sim Lab", "Admin"]) expect(within(nav).queryByText(text)).toBeNull();
    expect(within(nav).getAllByRole("button")).toHaveLength(12);

    routes.me = () => operator;
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    fireEvent.click(await screen.findByText("stand-in sign in"));
    await screen.findByText("op@example.com");
    const opNav = screen.getByRole("navigation", { name: "Main" });
    expect(within(opNav).getByRole("heading", { name: "Operator" })).toBeTruthy();
    expect(within(opNav).getAllByRole("button").map((b) => b.textContent).slice(-2)).toEqual(["Sim Lab", "Admin"]);
  });

  it("marks the selected tab and titles the page, with no header on Home", async () => {
    await signedIn();
    expect(navButton("Home").className).toBe("nav active");
    expect(navButton("Home").getAttribute("aria-current")).toBe("page");
    expect(document.querySelector(".pagehead")).toBeNull();

    fireEvent.click(navButton("Market"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Market");
    expect(document.querySelector(".pagehead .sub")?.textContent).toBe("The big indexes today.");
    expect(navButton("Market").className).toBe("nav active");
    expect(navButton("Home").getAttribute("aria-current")).toBeNull();
    expect(document.querySelector(".fade .kpis")).toBeTruthy();
  });

  it("rebuilds a view on every tab change but not when its own tab is selected again", async () => {
    await signedIn();
    // The frame's own notice reads the kill switch once on sign-in.
    await waitFor(() => expect(calls("risk")).toBe(1));
    fireEvent.click(navButton("Settings"));
    await waitFor(() => expect(calls("risk")).toBe(2));
    fireEvent.click(navButton("Settings"));
    await new Promise((r) => setTimeout(r, 0));
    expect(calls("risk")).toBe(2);
    fireEvent.click(navButton("Home"));
    fireEvent.click(navButton("Settings"));
    await waitFor(() => expect(calls("risk")).toBe(3));
  });

  it("returns to the same tab after signing out and in again", async () => {
    await signedIn();
    fireEvent.click(navButton("Settings"));
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(signOut).toHaveBeenCalledTimes(1);
    fireEvent.click(await screen.findByText("stand-in sign in"));
    await screen.findByRole("navigation", { name: "Main" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Settings");
  });

  it("falls back to Home when the remembered tab is one the next account does not have", async () => {
    await signedIn(operator);
    fireEvent.click(navButton("Admin"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Admin");
    routes.me = () => member;
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    fireEvent.click(await screen.findByText("stand-in sign in"));
    await screen.findByText("ann@example.com");
    expect(navButton("Home").getAttribute("aria-current")).toBe("page");
    expect(document.querySelector(".pagehead")).toBeNull();
    expect(document.querySelector(".fade")?.childElementCount).toBe(1);

    // Home is now the remembered tab: the operator signing in again starts there too.
    routes.me = () => operator;
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    fireEvent.click(await screen.findByText("stand-in sign in"));
    await screen.findByText("op@example.com");
    expect(navButton("Home").getAttribute("aria-current")).toBe("page");
  });
});

describe("theme", () => {
  it("switches, remembers and names the way back", async () => {
    await signedIn();
    const button = screen.getByRole("button", { name: "Switch colour theme" });
    expect(button.textContent).toBe("Switch to light");
    fireEvent.click(button);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(localStorage.getItem("corv_theme")).toBe("light");
    expect(button.textContent).toBe("Back to Midnight Abyss");
    fireEvent.click(button);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("corv_theme")).toBe("dark");
  });

  it("starts from the stored theme", async () => {
    localStorage.setItem("corv_theme", "light");
    await signedIn();
    expect(screen.getByRole("button", { name: "Switch colour theme" }).textContent).toBe("Back to Midnight Abyss");
  });
});

describe("top bar", () => {
  it.each([
    [{ paper_mode: true }, "Practice only", "modebadge", /switched off on this server/],
    [{ paper_mode: undefined }, "Practice only", "modebadge", /switched off on this server/],
    [{ paper_mode: null }, "Practice only", "modebadge", /switched off on this server/],
    [{ paper_mode: false }, "Real money on", "modebadge live", /trade real money/],
  ])("mode badge for %j", async (fields, text, className, hover) => {
    await signedIn({ ...member, ...fields });
    const badge = screen.getByText(text);
    expect(badge.className).toBe(className);
    expect(badge.getAttribute("title")).toMatch(hover);
  });

  it("lists the index funds in order, skipping unusable entries", async () => {
    restore.mockResolvedValue(true);
    serve({
      me: () => member,
      indices: () => ({
        IWM: { price: 201.456, change_pct: -1.234 },
        DIA: { price: 390, error: "stale" },
        QQQ: { price: 412.1, change_pct: 0 },
        SPY: { price: 512.3 },
        XYZ: { price: 1, change_pct: 5 },
      }),
    });
    render(<AppFrame />);
    const strip = await screen.findByRole("group", { name: "Market indexes" });
    const boxes = Array.from(strip.children).map((box) => [box.textContent, box.lastElementChild?.className]);
    expect(boxes).toEqual([
      ["SPY S&P 500 $512.30 +0.00%", "up"],
      ["QQQ Nasdaq 100 $412.10 +0.00%", "up"],
      ["IWM Small caps $201.46 -1.23%", "down"],
    ]);
  });

  it.each([
    [{ open_now: true, close: "13:00", next_trading_day: "2026-12-14" }, "US market OPEN until 13:00", "open"],
    [{ open_now: false, close: "16:00", next_trading_day: "2026-12-14" }, "US market CLOSED · next session 2026-12-14", "closed"],
  ])("market status %j", async (calendar, text, className) => {
    restore.mockResolvedValue(true);
    serve({ me: () => member, calendar: () => calendar });
    render(<AppFrame />);
    await waitFor(() => expect(document.querySelector(".mkt")?.textContent).toBe(text));
    expect(document.querySelector(".mkt b")?.className).toBe(className);
  });

  it("polls every 60 s, keeps the last answer on failure and stops when the frame goes", async () => {
    vi.useFakeTimers();
    restore.mockResolvedValue(true);
    serve({ me: () => member });
    render(<AppFrame />);
    await vi.waitFor(() => expect(calls("calendar")).toBe(1));
    expect(calls("indices")).toBe(1);

    routes.calendar = () => {
      throw new Error("offline");
    };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(calls("calendar")).toBe(2);
    expect(calls("indices")).toBe(2);
    expect(document.querySelector(".mkt")?.textContent).toBe("US market OPEN until 16:00");

    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(180_000);
    });
    expect(calls("calendar")).toBe(2);
    expect(calls("indices")).toBe(2);
  });
});
