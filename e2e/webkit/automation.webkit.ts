// Only the test build lets a WebDriver session take over the window.
import { spawn } from "node:child_process";
import { connect, createServer } from "node:net";
import { expect, test } from "@playwright/test";
import { Builder } from "selenium-webdriver";
import { APP_NAME, AppWindow, SHIPPED_PROGRAM, capabilities } from "./support/window";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

function answers(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

test("the shipped selmora refuses automation: it stops with a message and no session starts", async () => {
  // A driver of its own: a refused program leaves WebKitWebDriver waiting for it, and that
  // waiting request must not hold up the driver the other specs share.
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=local"], { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  driver.stdout.on("data", (chunk) => (output += chunk));
  driver.stderr.on("data", (chunk) => (output += chunk));
  try {
    await expect.poll(() => answers(port), { message: "WebKitWebDriver listens" }).toBe(true);
    let settled = "pending";
    new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities(capabilities(SHIPPED_PROGRAM, ["--automation"]))
      .build()
      .then(
        (session) => {
          settled = "session";
          return session.quit();
        },
        (error: Error) => (settled = `refused: ${error.message}`),
      );
    await expect
      .poll(() => output)
      .toContain("error: --automation: this build of Selmora Trading Bot refuses automation; only the test build accepts it");
    await new Promise((r) => setTimeout(r, 3000));
    expect(settled).not.toBe("session");
    expect(AppWindow.windowsOnScreen()).toBe(0);
  } finally {
    driver.kill();
  }
});

test("a session of the test build gets the one window, and deleting it closes the window", async () => {
  const app = await AppWindow.open();
  expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
  expect((await app.driver.getCapabilities()).get("browserName")).toBe(APP_NAME);
  expect(await app.driver.getCurrentUrl()).toBe("app://localhost/index.html");
  await app.close();
  await expect.poll(() => AppWindow.windowsOnScreen()).toBe(0);
});
