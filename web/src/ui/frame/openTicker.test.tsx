import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { getMe } from "../../client/account";
import { getCalendar, getIndices } from "../../client/market";
import { analyzeSymbol } from "../../client/quant";
import { restoreSession } from "../../client/ServiceClient";
import { sampleMe } from "../../testing/sampleMe";
import { AppFrame } from "./AppFrame";
import { loadView } from "./viewChunks";
import { VIEWS } from "./views";

// Another view opens a ticker through the frame; Settings stands in for that view.
vi.mock("../settings/SettingsView", async () => {
  const { useFrame } = await import("./useFrame");
  return {
    SettingsView: () => {
      const { open } = useFrame();
      return (
        <button type="button" onClick={() => open("MSFT")}>
          open MSFT
        </button>
      );
    },
  };
});
vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());
vi.mock("../../client/ServiceClient", () => ({ restoreSession: vi.fn(), signOut: vi.fn() }));
vi.mock("../../client/account", () => ({ getMe: vi.fn() }));
vi.mock("../../client/market", () => ({ getIndices: vi.fn(), getCalendar: vi.fn() }));
vi.mock("../../client/quant", () => ({ analyzeSymbol: vi.fn() }));
vi.mock("../auth/StepUpDialog", () => ({ StepUpDialog: () => null }));
vi.mock("../auth/SignInScreen", () => ({
  SignInScreen: ({ onSignedIn }: { onSignedIn: () => void }) => (
    <button type="button" onClick={onSignedIn}>
      stand-in sign in
    </button>
  ),
}));

// The views' chunks are fetched up front, as the frame's idle prefetch would, so these tests
// see views draw at once; loading a chunk on first use is ViewSlot's test.
beforeAll(() => Promise.all(VIEWS.map((entry) => loadView(entry))), 120_000);

afterEach(async () => {
  await act(() => cleanup());
  vi.clearAllMocks();
});

function serve() {
  vi.mocked(restoreSession).mockResolvedValue(true);
  vi.mocked(getMe).mockResolvedValue(sampleMe);
  vi.mocked(getIndices).mockResolvedValue({});
  vi.mocked(getCalendar).mockResolvedValue({ open_now: true, close: "16:00", next_trading_day: "2026-12-14" });
  vi.mocked(analyzeSymbol).mockImplementation(async (symbol) => ({ ok: false, symbol, note: `No history for ${symbol}.` }));
}

async function signOutAndIn(email: string) {
  vi.mocked(getMe).mockResolvedValue({ ...sampleMe, email });
  fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
  fireEvent.click(await screen.findByText("stand-in sign in"));
  await screen.findByText(email);
}

it("keeps the last view and ticker for the same account only", async () => {
  serve();
  render(<AppFrame />);
  await screen.findByRole("navigation", { name: "Main" });
  fireEvent.click(within(screen.getByRole("navigation", { name: "Main" })).getByRole("button", { name: "Settings" }));
  fireEvent.click(screen.getByRole("button", { name: "open MSFT" }));

  await signOutAndIn(sampleMe.email);
  expect((screen.getByLabelText("Ticker") as HTMLInputElement).value).toBe("MSFT");

  await signOutAndIn("bob@example.com");
  expect(document.querySelector(".pagehead")).toBeNull();
  fireEvent.click(within(screen.getByRole("navigation", { name: "Main" })).getByRole("button", { name: "Check a stock" }));
  expect((screen.getByLabelText("Ticker") as HTMLInputElement).value).toBe("AAPL");
  // Three sign-ins, each drawing a whole frame: a generous cap for a loaded machine.
}, 30_000);

it("open(symbol) shows Check a stock with that ticker and analyses it once", async () => {
  vi.mocked(restoreSession).mockResolvedValue(true);
  vi.mocked(getMe).mockResolvedValue(sampleMe);
  vi.mocked(getIndices).mockResolvedValue({});
  vi.mocked(getCalendar).mockResolvedValue({ open_now: true, close: "16:00", next_trading_day: "2026-12-14" });
  vi.mocked(analyzeSymbol).mockResolvedValue({ ok: false, symbol: "MSFT", note: "Too little history for MSFT." });
  render(<AppFrame />);
  const nav = await screen.findByRole("navigation", { name: "Main" });
  fireEvent.click(within(nav).getByRole("button", { name: "Settings" }));
  fireEvent.click(screen.getByRole("button", { name: "open MSFT" }));
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Check a stock");
  expect((screen.getByLabelText("Ticker") as HTMLInputElement).value).toBe("MSFT");
  expect(await screen.findByText("Too little history for MSFT.")).toBeTruthy();
  expect(vi.mocked(analyzeSymbol).mock.calls).toEqual([["MSFT"]]);
});
