import { describe, expect, it } from "vitest";
import { parseAccountLink } from "./accountLink";

describe("parseAccountLink", () => {
  it.each([
    ["#/verify?token=abc_DEF-123", { route: "verify", token: "abc_DEF-123" }],
    ["#/reset?token=t0k", { route: "reset", token: "t0k" }],
    ["#/forgot", { route: "forgot", token: "" }],
    ["#/verify", { route: "verify", token: "" }],
    ["#/verify?token=", { route: "verify", token: "" }],
    // The token stops at the first character outside letters, digits, "_" and "-".
    ["#/reset?token=abc.def&x=1", { route: "reset", token: "abc" }],
    ["#/reset?token=abc%20def", { route: "reset", token: "abc" }],
    // Only the start is matched; what follows the route word is ignored.
    ["#/forgot/extra", { route: "forgot", token: "" }],
    ["#/verify?tok=abc", { route: "verify", token: "" }],
  ])("%s", (hash, expected) => {
    expect(parseAccountLink(hash)).toEqual(expected);
  });

  it.each(["", "#", "#/", "#/login", "#verify?token=a", "/#/verify", "x#/reset?token=a", "#/Verify", " #/forgot"])(
    "%j is no account link",
    (hash) => {
      expect(parseAccountLink(hash)).toBeNull();
    },
  );
});
