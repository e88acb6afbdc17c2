import { vi } from "vitest";

type Host = { webkit?: { messageHandlers?: Record<string, unknown> } };

/** Puts a stand-in for the desktop program's channel on the page; answers what `reply` gives. */
export function installDesktopChannel(reply: (message: unknown) => Promise<unknown> = async () => "shown") {
  const postMessage = vi.fn(reply);
  (globalThis as Host).webkit = { messageHandlers: { selmora: { postMessage } } };
  return postMessage;
}

export function removeDesktopChannel() {
  delete (globalThis as Host).webkit;
}
