import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import { getMe } from "../../client/account";
import { restoreSession, signOut } from "../../client/ServiceClient";
import type { Me } from "../../client/types/Me";
import { AccountLinkPage } from "../auth/AccountLinkPage";
import { SignInScreen } from "../auth/SignInScreen";
import { useLoad } from "../widgets/useLoad";
import { SignedInFrame } from "./SignedInFrame";
import { applyTheme, savedTheme, storeTheme } from "./theme";
import type { Theme } from "./theme";
import { useAccountLink } from "./useAccountLink";
import type { TabId } from "./tabId";

/** Where an account left off: the tab and the ticker it last chose. */
type Place = { owner: string | null; tab: TabId; ticker: string };
const START: Omit<Place, "owner"> = { tab: "dashboard", ticker: "AAPL" };

/** The place as `owner` finds it: its own as it left it, anyone else's afresh. */
function placeFor(place: Place, owner: string | null): Place {
  return place.owner === null || place.owner === owner ? { ...place, owner } : { ...START, owner };
}

/**
 * The root of the page: restores the session, loads the account, and shows the
 * loading line, an account-link page, the sign-in screen or the signed-in frame.
 */
export function AppFrame() {
  const [stored, setPlace] = useState<Place>({ ...START, owner: null });
  const [theme, setTheme] = useState<Theme>(savedTheme);
  const [link, dropLink] = useAccountLink();
  const restored = useRef(false);

  // The first load restores the session; every later one (after sign-in, on reloadMe) asks for the account.
  // Any failure, an unreachable service at start-up included, means signed out, without a message.
  const loadAccount = useCallback(async (): Promise<Me | null> => {
    try {
      if (!restored.current) {
        restored.current = true;
        if (!(await restoreSession())) return null;
      }
      const record = await getMe();
      return record && typeof record === "object" ? record : null;
    } catch {
      return null;
    }
  }, []);
  const account = useLoad(loadAccount, []);
  const me = account.data ?? null;
  const ready = account.data !== undefined;

  // The last tab and ticker come back only for the account that left them; signing in as
  // another account starts on Home with the first ticker, from its very first frame.
  const owner = me ? me.email : null;
  const ownerNow = useRef(owner);
  ownerNow.current = owner;
  const place = owner === null ? stored : placeFor(stored, owner);
  const { tab, ticker } = place;
  useLayoutEffect(() => {
    if (owner !== null && stored.owner !== owner) setPlace((old) => placeFor(old, owner));
  }, [owner, stored.owner]);
  const setTab = useCallback((next: TabId) => setPlace((old) => ({ ...placeFor(old, ownerNow.current), tab: next })), []);
  const setTicker = useCallback(
    (symbol: string) => setPlace((old) => ({ ...placeFor(old, ownerNow.current), ticker: symbol })),
    [],
  );

  const toggleTheme = useCallback(() => {
    const next: Theme = theme === "dark" ? "light" : "dark";
    applyTheme(next);
    storeTheme(next);
    setTheme(next);
  }, [theme]);

  const { setData: setAccount, reload: reloadMe } = account;
  const handleSignOut = useCallback(() => {
    signOut();
    setAccount(null);
  }, [setAccount]);

  if (!ready) {
    return (
      <div class="center">
        <p class="muted" role="status">
          Loading...
        </p>
      </div>
    );
  }
  if (!me && link) {
    // Keyed: another link is another page, and nothing still on the wire for the old one counts.
    return (
      <AccountLinkPage key={`${link.route}:${link.token}`} route={link.route} token={link.token || null} onLeave={dropLink} />
    );
  }
  if (!me) return <SignInScreen onSignedIn={reloadMe} />;
  return (
    <SignedInFrame
      me={me}
      tab={tab}
      onSelect={setTab}
      ticker={ticker}
      setTicker={setTicker}
      theme={theme}
      onToggleTheme={toggleTheme}
      onSignOut={handleSignOut}
      reloadMe={reloadMe}
    />
  );
}
