import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LogoMark } from "./LogoMark";
import { ScrollTable } from "./ScrollTable";
import { StatTile } from "./StatTile";
import { UpgradePrompt } from "./UpgradePrompt";

afterEach(() => act(() => cleanup()));

describe("StatTile", () => {
  it.each([
    ["no sub-text", undefined, 2],
    ["an empty sub-text", "", 3],
    ["a sub-text", "since January", 3],
  ])("with %s has %s lines", (_case, sub, lines) => {
    const { container } = render(<StatTile label="Win rate" value="54.0%" sub={sub} cls="up" />);
    const box = container.querySelector(".kpi")!;
    expect(box.children).toHaveLength(lines);
    expect(box.querySelector(".l")!.getAttribute("title")).toBe("Win rate");
    expect(box.querySelector(".v")!.className).toBe("v up");
    if (sub !== undefined) expect(box.querySelector(".s")!.textContent).toBe(sub);
  });

  it("gives the value only class v when the extra class is empty (trendClass of 0)", () => {
    const { container } = render(<StatTile label="Change" value="0.0%" cls="" />);
    expect(container.querySelector(".v")!.className).toBe("v");
  });
});

describe("UpgradePrompt", () => {
  it("names the plan in bold and goes to the plans tab", () => {
    const onGoToPlans = vi.fn();
    const { container, getByRole } = render(
      <UpgradePrompt feature="Walk-forward testing" plan="Max" onGoToPlans={onGoToPlans} />,
    );
    const alert = container.querySelector(".alert.info")!;
    expect(alert.textContent).toBe("Walk-forward testing is part of the Max plan. See subscription");
    expect(alert.querySelector("b")!.textContent).toBe("Max");
    const link = getByRole("button", { name: "See subscription" });
    expect(link.className).toBe("link");
    fireEvent.click(link);
    expect(onGoToPlans).toHaveBeenCalledOnce();
  });
});

describe("LogoMark", () => {
  it("is hidden from assistive technology and strokes with its gradient", () => {
    const { container } = render(<LogoMark />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("viewBox")).toBe("0 0 40 40");
    expect(svg.querySelector("linearGradient")!.id).toBe("sm-g");
    expect(svg.querySelectorAll('[stroke="url(#sm-g)"]')).toHaveLength(2);
  });
});

describe("ScrollTable", () => {
  it("puts the table in a named region the keyboard can reach and scroll", () => {
    const { getByRole } = render(
      <ScrollTable label="Open positions" tableClass="dense click" boxClass="logbox">
        <tbody>
          <tr>
            <td>KO</td>
          </tr>
        </tbody>
      </ScrollTable>,
    );
    const region = getByRole("region", { name: "Open positions" });
    expect(region.tabIndex).toBe(0);
    expect(region.className).toBe("scroll logbox");
    expect(region.querySelector("table")!.className).toBe("dense click");
  });
});
