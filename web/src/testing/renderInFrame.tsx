import { render } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { vi } from "vitest";
import { FrameContext } from "../ui/frame/useFrame";
import type { Frame } from "../ui/frame/useFrame";
import { sampleMe } from "./sampleMe";

/**
 * Renders a view inside a stand-in signed-in frame: `sampleMe` unless given, and spies
 * for every frame action, returned for the test to read.
 */
export function renderInFrame(view: ComponentChildren, frame: Partial<Frame> = {}) {
  const value: Frame = {
    me: sampleMe,
    go: vi.fn(),
    open: vi.fn(),
    ticker: "AAPL",
    setTicker: vi.fn(),
    reloadMe: vi.fn(),
    ...frame,
  };
  const rendered = render(<FrameContext.Provider value={value}>{view}</FrameContext.Provider>);
  return { ...rendered, frame: value };
}
