// The page's import boundaries. Only `no-restricted-imports` is switched on: types
// and style are tsc's and the reviewer's business.
//
//  - client/ knows no view.
//  - ui/widgets/ knows no view area.
//  - A view area reaches another only through a panel it offers (a module named
//    …Panel) or the frame's `useFrame`; the frame itself composes the views.
//  - Views ask the service through the area modules under client/, never through the
//    request primitives.
import tsParser from "@typescript-eslint/parser";

const up = (depth) => "\\.\\./".repeat(depth);

/** Imports that leave `depth` folders below ui/ into another view area's internals. */
function otherAreaInternals(depth) {
  return {
    regex: `^${up(depth)}(?!\\.\\./|widgets/|frame/useFrame$)[^/]+/(?:[^/]+/)*(?![A-Za-z0-9]*Panel$)[^/]+$`,
    message: "A view area uses another only through a panel it offers (…Panel) or useFrame; move shared parts to ui/widgets/.",
  };
}

/** Imports that leave ui/widgets/ (`depth` folders below ui/) for a view area. */
function anyArea(depth) {
  return {
    regex: `^${up(depth)}(?!\\.\\./|widgets/)[^/]+/`,
    message: "ui/widgets/ knows no view: pass what it needs in as props.",
  };
}

const requestPrimitives = {
  group: ["**/client/ServiceClient"],
  importNames: ["apiRequest", "publicRequest", "rawRequest"],
  message: "Views call the area modules under client/ (client/risk.ts, client/market.ts …); add the call there with its answer type.",
};

const rule = (...patterns) => ({ "no-restricted-imports": ["error", { patterns }] });

export default [
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
  },
  {
    files: ["src/client/**/*.{ts,tsx}"],
    rules: rule({ regex: "(^|/)ui/", message: "client/ knows no view." }),
  },
  { files: ["src/ui/*/*.{ts,tsx}"], rules: rule(otherAreaInternals(1), requestPrimitives) },
  { files: ["src/ui/*/*/*.{ts,tsx}"], rules: rule(otherAreaInternals(2), requestPrimitives) },
  { files: ["src/ui/*/*/*/*.{ts,tsx}"], rules: rule(otherAreaInternals(3), requestPrimitives) },
  { files: ["src/ui/frame/**/*.{ts,tsx}"], rules: rule(requestPrimitives) },
  { files: ["src/ui/widgets/*.{ts,tsx}"], rules: rule(anyArea(1), requestPrimitives) },
  { files: ["src/ui/widgets/*/*.{ts,tsx}"], rules: rule(anyArea(2), requestPrimitives) },
  { files: ["src/ui/widgets/*/*/*.{ts,tsx}"], rules: rule(anyArea(3), requestPrimitives) },
  // Tests may drive the real request layer (the step-up and session flows).
  { files: ["src/**/*.test.{ts,tsx}"], rules: { "no-restricted-imports": "off" } },
];
