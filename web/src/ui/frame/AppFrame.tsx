import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { apiRequest, restoreSession, signOut } from "../../client/ServiceClient";
import type { Me } from "../../client/types/Me";
import { AccountLinkPage } from "../auth/AccountLinkPage";
import { SignInScreen } from "../auth/SignInScreen";
import { SignedInFrame } from "./SignedInFrame";
import type { TabId } from "./tabs";
import { applyTheme, savedTheme, storeTheme } from "./theme";
import type { Theme } from "./theme";
import { useAccountLink } from "./useAccountLink";

/**
 * The root of the page: restores the session, loads the account, and shows the
 * loading line, an account-link page, the sign-in screen or the signed-in frame.
 */
export function AppFrame() {
  const [ready, setReady] = useState(false);
  const [me, setMe] = useState<Me | null>(null);
  const [tab, setTab] = useState<TabId>("dashboard");
  const [ticker, setTicker] = useState("AAPL");
  const [theme, setTheme] = useState<Theme>(savedTheme);
  const [link, dropLink] = useAccountLink();
  // Only the latest account load (or a sign-out after it) decides what is shown.
  const generation = useRef(0);

  const loadMe = useCallback(async () => {
    const mine = ++generation.current;
    let record: Me | null = null;
    try {
      record = await apiRequest<Me>("/api/v1/me");
    } catch {
      record = null;
    }
    if (mine === generation.current) setMe(record && typeof record === "object" ? record : null);
  }, []);

  useEffect(() => {
    let alive = true;
    (async () => {
      try {
        if (await restoreSession()) await loadMe();
      } catch {
        // An unreachable service at start-up simply means signed out.
      } finally {
        if (alive) setReady(true);
      }
    })();
    return () => {
      alive = false;
    };
  }, [loadMe]);

  const toggleTheme = useCallback(() => {
    const next: Theme = theme === "dark" ? "light" : "dark";
    applyTheme(next);
    storeTheme(next);
    setTheme(next);
  }, [theme]);

  const handleSignOut = useCallback(() => {
    generation.current++;
    signOut();
    setMe(null);
  }, []);

  const reloadMe = useCallback(() => {
    void loadMe();
  }, [loadMe]);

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
    return <AccountLinkPage route={link.route} token={link.token || null} onLeave={dropLink} />;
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
