import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Me } from "../../client/types/Me";
import type { TabId } from "./tabId";

/** What the signed-in frame offers every view. */
export interface Frame {
  me: Me;
  /** Shows another tab. */
  go: (tab: TabId) => void;
  /** Sets the current ticker and shows Check a stock. */
  open: (symbol: string) => void;
  /** The ticker Check a stock shows. */
  ticker: string;
  setTicker: (symbol: string) => void;
  /** Loads the account record again (after a plan or security change). */
  reloadMe: () => void;
}

export const FrameContext = createContext<Frame | null>(null);

/** The account and the frame's actions, for any view inside the signed-in frame. */
export function useFrame(): Frame {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error("useFrame is used outside the signed-in frame");
  return frame;
}
