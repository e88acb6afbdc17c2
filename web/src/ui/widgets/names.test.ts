import { describe, expect, it } from "vitest";
import { checkName } from "./names";

describe("checkName", () => {
  it.each([
    ["  Core momentum  ", "Core momentum"],
    ["\u00a0\u200bTech\u3000", "Tech"],
    ["Über 株", "Über 株"],
    ["a\u200db", "a\u200db"],
    ["x".repeat(100), "x".repeat(100)],
    [" ".repeat(20) + "x".repeat(100) + " ", "x".repeat(100)],
  ])("keeps %j as %j", (text, kept) => {
    expect(checkName(text, "Give it a name.")).toEqual({ ok: true, name: kept });
  });

  it.each([
    ["", "Give it a name."],
    ["   ", "Give it a name."],
    ["\u200b\u200c\u2060\ufeff", "Give it a name."],
    ["a\u0000b", "The name cannot contain control characters."],
    ["x\u001b[2J", "The name cannot contain control characters."],
    ["bell\u0007", "The name cannot contain control characters."],
    ["line\nbreak", "The name cannot contain control characters."],
    ["invoice\u202egpj.exe", "The name cannot contain characters that change the direction of text."],
    ["\u2066isolate\u2069", "The name cannot contain characters that change the direction of text."],
    ["x".repeat(101), "The name can be at most 100 characters."],
    ["😀".repeat(101), "The name can be at most 100 characters."],
  ])("refuses %j", (text, problem) => {
    expect(checkName(text, "Give it a name.")).toEqual({ ok: false, problem });
  });
});
