import { fileURLToPath } from "node:url";

// The chart benchmark page: built by ./run into a temporary directory, never
// part of the shipped bundle. No imports from node_modules here: this folder
// has none, so bare imports in the page resolve to the web app's own copies.
const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const modules = here("../../web/node_modules/");

export default {
  root: here("."),
  base: "./",
  logLevel: "warn",
  // Vite's cache goes where the web app keeps its own, out of the source tree.
  cacheDir: `${modules}.vite-bench`,
  define: {
    __SELMORA_SERVICE_URL__: JSON.stringify("http://127.0.0.1:9"),
  },
  resolve: {
    alias: [
      { find: /^preact(\/.*)?$/, replacement: `${modules}preact$1` },
      { find: /^lightweight-charts$/, replacement: `${modules}lightweight-charts` },
    ],
  },
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: process.env.SELMORA_BENCH_OUT_DIR ?? here("./dist"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
};
