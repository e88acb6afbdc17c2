import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CheckboxRow } from "./CheckboxRow";
import { Field } from "./Field";
import { Modal } from "./Modal";
import { SelectField } from "./SelectField";
import { TabStrip } from "./TabStrip";
import { useConfirm } from "./useConfirm";

afterEach(async () => {
  await act(() => cleanup());
});

describe("Field", () => {
  it("names its input by the label, describes it by hint and error, and reports each keystroke", () => {
    const onValue = vi.fn();
    const { rerender } = render(<Field label="Max order value ($)" type="number" value="5" onValue={onValue} hint="Per order." />);
    const input = screen.getByLabelText("Max order value ($)") as HTMLInputElement;
    expect(input.type).toBe("number");
    expect(document.getElementById(input.getAttribute("aria-describedby") ?? "")?.textContent).toBe("Per order.");
    expect(input.getAttribute("aria-invalid")).toBeNull();
    fireEvent.input(input, { target: { value: "7" } });
    expect(onValue).toHaveBeenCalledWith("7");

    rerender(<Field label="Max order value ($)" type="number" value="-1" onValue={onValue} hint="Per order." error="Must be at least 0." />);
    const described = (input.getAttribute("aria-describedby") ?? "").split(" ").map((id) => document.getElementById(id)?.textContent);
    expect(described).toEqual(["Per order.", "Must be at least 0."]);
    expect(input.getAttribute("aria-invalid")).toBe("true");
  });

  it("keeps a hint id that something outside refers to", () => {
    render(<Field label="Password" type="password" value="" onValue={() => {}} hint="12+" hintId="password-hint" />);
    expect(screen.getByLabelText("Password").getAttribute("aria-describedby")).toBe("password-hint");
  });
});

it("CheckboxRow reports the new state and keeps links in its text", () => {
  const onChange = vi.fn();
  render(
    <CheckboxRow class="agree" checked={false} onChange={onChange}>
      I agree to the <a href="/legal/terms.html">Terms</a>
    </CheckboxRow>,
  );
  fireEvent.click(screen.getByRole("checkbox", { name: /I agree to the Terms/ }));
  expect(onChange).toHaveBeenCalledWith(true);
  expect(screen.getByRole("link", { name: "Terms" })).toBeTruthy();
});

it("SelectField shows grouped and loose options in order and reports the choice", () => {
  const onValue = vi.fn();
  render(
    <SelectField
      label="Strategy"
      value="sma"
      onValue={onValue}
      options={[
        { value: "none", label: "None" },
        { label: "Trend", options: [{ value: "sma", label: "Moving averages" }, { value: "donchian", label: "Breakout" }] },
        { label: "", options: [{ value: "rsi", label: "RSI" }] },
      ]}
    />,
  );
  const select = screen.getByLabelText("Strategy") as HTMLSelectElement;
  expect(Array.from(select.options).map((o) => [o.parentElement?.tagName, o.text])).toEqual([
    ["SELECT", "None"],
    ["OPTGROUP", "Moving averages"],
    ["OPTGROUP", "Breakout"],
    ["SELECT", "RSI"],
  ]);
  expect(select.value).toBe("sma");
  fireEvent.change(select, { target: { value: "rsi" } });
  expect(onValue).toHaveBeenCalledWith("rsi");
});

describe("TabStrip", () => {
  function Strip() {
    const [selected, setSelected] = useState<"a" | "b" | "c">("a");
    const tabs = [
      { id: "a", text: "First" },
      { id: "b", text: "Second" },
      { id: "c", text: "Third" },
    ] as const;
    return <TabStrip tabs={tabs} selected={selected} onSelect={setSelected} label="Parts" idPrefix="parts" />;
  }

  it.each([
    ["ArrowRight", "Second"],
    ["ArrowLeft", "Third"],
    ["End", "Third"],
    ["Home", "First"],
  ])("%s from the first tab selects and focuses %s", (key, expected) => {
    render(<Strip />);
    fireEvent.keyDown(screen.getByRole("tab", { name: "First" }), { key });
    const tab = screen.getByRole("tab", { name: expected });
    expect(tab.getAttribute("aria-selected")).toBe("true");
    expect(tab.tabIndex).toBe(0);
    expect(document.activeElement).toBe(tab);
    expect(screen.getAllByRole("tab").filter((t) => t.tabIndex === 0)).toHaveLength(1);
  });
});

describe("Modal", () => {
  function Host({ onEscape, onShown }: { onEscape?: () => void; onShown?: () => void }) {
    const [open, setOpen] = useState(false);
    const first = useRef<HTMLInputElement>(null);
    // Runs after the dialog's own passive effects, in the same flush.
    useEffect(() => {
      if (open) onShown?.();
    }, [open, onShown]);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          open
        </button>
        {open && (
          <Modal labelledBy="m-title" onEscape={onEscape} initialFocus={first}>
            <div class="card modal">
              <h2 id="m-title">Title</h2>
              <input aria-label="first" ref={first} />
              <input aria-label="second" />
              <button type="button" onClick={() => setOpen(false)}>
                close
              </button>
            </div>
          </Modal>
        )}
      </>
    );
  }

  it("focuses its first field in the commit that shows it, and never takes the focus back later", async () => {
    let shown!: () => void;
    const effectsRan = new Promise<void>((resolve) => (shown = resolve));
    render(<Host onShown={shown} />);
    const opener = screen.getByRole("button", { name: "open" });
    opener.focus();
    // The moment the dialog is in the document (a microtask after the commit, before any
    // frame), someone typing fast is already in the second field.
    let focusedAtCommit: Element | null = null;
    const arrived = new Promise<HTMLInputElement>((resolve) => {
      const watcher = new MutationObserver(() => {
        const second = document.querySelector<HTMLInputElement>("input[aria-label=second]");
        if (!second) return;
        watcher.disconnect();
        focusedAtCommit = document.activeElement;
        second.focus();
        resolve(second);
      });
      watcher.observe(document.body, { childList: true, subtree: true });
    });
    // A plain click, outside act: effects run when a browser would run them.
    opener.click();
    const second = await arrived;
    expect(focusedAtCommit).toBe(screen.getByLabelText("first"));
    await effectsRan;
    expect(document.activeElement).toBe(second);
  });

  it("keeps Tab inside, and gives the focus back when it goes", async () => {
    render(<Host />);
    const opener = screen.getByRole("button", { name: "open" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = await screen.findByRole("dialog", { name: "Title" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    const first = screen.getByLabelText("first");
    const last = screen.getByRole("button", { name: "close" });
    // jsdom lays nothing out; give the items a box so they count as focusable.
    for (const item of [first, last]) item.getClientRects = () => [{}] as unknown as DOMRectList;
    last.focus();
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
    fireEvent.click(last);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ["closes through onEscape", true],
    ["ignores Escape without one", false],
  ])("%s", async (_name, withHandler) => {
    const onEscape = vi.fn();
    render(<Host onEscape={withHandler ? onEscape : undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "open" }));
    fireEvent.keyDown(await screen.findByLabelText("first"), { key: "Escape" });
    expect(onEscape).toHaveBeenCalledTimes(withHandler ? 1 : 0);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("useConfirm", () => {
  function Asker({ onAnswer }: { onAnswer: (yes: boolean) => void }) {
    const [dialog, ask] = useConfirm();
    return (
      <>
        <button
          type="button"
          onClick={() => void ask({ title: "Delete it?", text: "This cannot be undone.", confirm: "Delete", danger: true }).then(onAnswer)}
        >
          delete
        </button>
        {dialog}
      </>
    );
  }

  it.each([
    ["the go-ahead button", () => fireEvent.click(screen.getByRole("button", { name: "Delete" })), true],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), false],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }), false],
  ])("answers through %s and closes", async (_name, answer, expected) => {
    const onAnswer = vi.fn();
    render(<Asker onAnswer={onAnswer} />);
    fireEvent.click(screen.getByRole("button", { name: "delete" }));
    await screen.findByRole("dialog", { name: "Delete it?" });
    expect(screen.getByRole("button", { name: "Delete" }).className).toBe("btn danger");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    answer();
    await vi.waitFor(() => expect(onAnswer).toHaveBeenCalledWith(expected));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("answers an open question no when another is asked or the view goes", async () => {
    const { result, unmount } = renderHook(() => useConfirm());
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current[1]({ title: "One", text: "", confirm: "Yes" });
    });
    act(() => {
      second = result.current[1]({ title: "Two", text: "", confirm: "Yes" });
    });
    expect(await first).toBe(false);
    act(() => unmount());
    expect(await second).toBe(false);
  });
});
