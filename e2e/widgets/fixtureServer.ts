// Builds the widget gallery (web/fixtures) into a temporary directory and
// serves it on a free loopback port. Shared by the chart test and the
// screenshot run.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";

const web = join(__dirname, "../../web");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

/** Builds the gallery; returns its directory. */
export function buildFixture(): string {
  const dir = mkdtempSync(join(tmpdir(), "selmora-widgets-"));
  execFileSync(process.execPath, [join(web, "node_modules/vite/bin/vite.js"), "build", "--config", "fixtures/vite.config.ts"], {
    cwd: web,
    env: { ...process.env, SELMORA_FIXTURE_OUT_DIR: dir },
    stdio: ["ignore", "ignore", "inherit"],
  });
  return dir;
}

export interface Served {
  url: string;
  close: () => Promise<void>;
}

/** Serves `dir` on 127.0.0.1 at a free port. */
export function serveDirectory(dir: string): Promise<Served> {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    const file = normalize(join(dir, path === "/" ? "widgets.html" : path));
    if (!file.startsWith(dir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise<Served>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () =>
          new Promise<void>((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}

/** Builds and serves the gallery; `close` stops the server and removes the build. */
export async function startFixture(): Promise<Served> {
  const dir = buildFixture();
  const served = await serveDirectory(dir);
  return {
    url: served.url,
    close: async () => {
      await served.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
