import type { ChunkingContext } from "rolldown";
import { defineConfig } from "vitest/config";

// One build setting names the service: it feeds the bundle here and the shell's
// content security policy (connect-src) through CMake.
const serviceUrl = process.env.SELMORA_SERVICE_URL ?? "http://127.0.0.1:8000";

// The view areas the registry loads on first use. Each becomes one chunk, fetched the first
// time one of its views opens; a module no area view needs stays in the entry script (the
// frame, sign-in, the client), the chart library with its widgets is a chunk of its own, and
// whatever several areas share (and the entry does not) is one more.
const viewArea = /[\\/]src[\\/]ui[\\/](admin|billing|bot|brokers|home|markets|research|settings|simlab)[\\/]/;
const charts = /[\\/](node_modules[\\/](lightweight-charts|fancy-canvas)|src[\\/]ui[\\/]widgets[\\/]charts)[\\/]/;

function chunkOf(id: string, ctx: ChunkingContext): string | null {
  const importersOf = (m: string) => ctx.getModuleInfo(m)?.importers ?? [];
  const seen = new Set<string>();
  const areas = new Set<string>();
  // Up the static imports: reaching an entry means the start needs the module; reaching an
  // area's module names an area that needs it.
  const walk = (m: string): boolean => {
    if (seen.has(m)) return false;
    seen.add(m);
    if (ctx.getModuleInfo(m)?.isEntry) return true;
    const area = viewArea.exec(m)?.[1];
    if (area) {
      areas.add(area);
      return false;
    }
    return importersOf(m).some(walk);
  };
  if (walk(id)) return null;
  if (charts.test(id)) return "charts";
  if (areas.size === 0) return null;
  return areas.size === 1 ? [...areas][0]! : "shared";
}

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
    rolldownOptions: {
      preserveEntrySignatures: false,
      output: {
        codeSplitting: {
          groups: [{ name: chunkOf, debugName: "view areas", includeDependenciesRecursively: false }],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
  },
});
