import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { installDesktopChannel, removeDesktopChannel } from "../../testing/desktopChannel";
import { ExportCsvButton } from "./ExportCsvButton";

afterEach(async () => {
  await act(() => cleanup());
  removeDesktopChannel();
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

function draw() {
  render(<ExportCsvButton view="decisions" columns={["Symbol", "Qty"]} rows={() => [["AAPL", -3], ["=X", null]]} />);
}

describe("ExportCsvButton", () => {
  it("is not drawn in a plain browser, which cannot save files", () => {
    draw();
    expect(screen.queryByRole("button", { name: "Export CSV" })).toBeNull();
  });

  it.each([
    ["saved", async () => "saved decision-log.csv", "Saved decision-log.csv."],
    ["closed the dialog", async () => "cancelled", null],
    [
      "refused",
      async () => {
        throw new Error("Could not save the file: Permission denied");
      },
      "Could not save the file: Permission denied",
    ],
  ])("hands the rows to the program and says what came of it: %s", async (_case, reply, said) => {
    const post = installDesktopChannel(reply);
    draw();
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    expect(screen.getByRole("button", { name: "Exporting..." })).toHaveProperty("disabled", true);
    await settle();
    expect(post).toHaveBeenCalledWith({
      type: "export",
      view: "decisions",
      columns: ["Symbol", "Qty"],
      rows: [["AAPL", -3], ["=X", null]],
    });
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(said);
    expect(screen.getByRole("button", { name: "Export CSV" })).toHaveProperty("disabled", false);
  });
});
