import { useCallback, useEffect, useState } from "preact/hooks";
import { parseAccountLink } from "../auth/accountLink";
import type { AccountLink } from "../auth/accountLink";

/** The account link named by the address fragment, read now and on every fragment change. */
export function useAccountLink(): [AccountLink | null, () => void] {
  const [link, setLink] = useState<AccountLink | null>(() => parseAccountLink(window.location.hash));
  useEffect(() => {
    const read = () => setLink(parseAccountLink(window.location.hash));
    window.addEventListener("hashchange", read);
    return () => window.removeEventListener("hashchange", read);
  }, []);
  const drop = useCallback(() => setLink(null), []);
  return [link, drop];
}
