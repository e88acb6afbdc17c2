/**
 * The ids of the main views. A leaf: the registry, the frame's context and every view
 * import it, and it imports nothing, so none of them reaches back into another.
 */
export type TabId =
  | "dashboard"
  | "sim"
  | "quant"
  | "portfolio"
  | "performance"
  | "lab"
  | "intel"
  | "watchlists"
  | "market"
  | "brokers"
  | "plans"
  | "settings"
  | "simlab"
  | "admin";
