import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { correlationBackground } from "./correlationBackground";
import { CorrelationMatrix } from "./CorrelationMatrix";

afterEach(() => act(() => cleanup()));

describe("correlationBackground", () => {
  it.each([
    [0, "var(--good) 0%"],
    [0.5, "var(--good) 35%"],
    [-0.25, "var(--bad) 18%"], // 17.5, half rounded up
    [1, "var(--good) 70%"],
    [-1, "var(--bad) 70%"],
    [0.01, "var(--good) 1%"], // 0.7
    [-0.0071, "var(--bad) 0%"],
  ])("%s mixes %s into the panel colour", (value, mix) => {
    expect(correlationBackground(value)).toBe(`color-mix(in srgb, ${mix}, var(--panel2))`);
  });
});

describe("CorrelationMatrix", () => {
  it("lays out symbols as headers and values with 2 decimals", () => {
    const { container } = render(
      <CorrelationMatrix symbols={["AAPL", "MSFT"]} matrix={[[1, 0.456], [0.456, 1]]} />,
    );
    const table = container.querySelector(".scroll > table.heat")!;
    const rows = [...table.querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ["", "AAPL", "MSFT"],
      ["AAPL", "1.00", "0.46"],
      ["MSFT", "0.46", "1.00"],
    ]);
    expect(table.querySelectorAll("th[scope=row]")).toHaveLength(2);
    // The strongly green cells take the strong-cell text colour.
    expect([...table.querySelectorAll("td")].map((td) => td.className)).toEqual(["strong", "", "", "strong"]);
  });
});
