import { defineConfig } from "vitest/config";

// One build setting names the service: it feeds the bundle here and the shell's
// content security policy (connect-src) through CMake.
const serviceUrl = process.env.SELMORA_SERVICE_URL ?? "http://127.0.0.1:8000";

export default defineConfig({
  define: {
    __SELMORA_SERVICE_URL__: JSON.stringify(serviceUrl),
  },
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: process.env.SELMORA_WEB_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
  },
});
