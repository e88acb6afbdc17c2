// One running selmora-instrumented window, driven through WebKitWebDriver.
//
// WebKitGTK 6.0's driver navigates, runs scripts, finds elements, reads properties and takes
// screenshots, but answers "unsupported operation" to element click, send keys and the
// actions API. So ordinary clicks and typing go through the page (script-dispatched
// events), and the flows where trusted input matters use real X input (xdotool) in the
// same window: realClick, realType, realKey.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { expect } from "@playwright/test";
import { Builder, type WebDriver } from "selenium-webdriver";

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this suite through scripts/test-webkit`);
  return value;
}

export const DRIVER_URL = required("SELMORA_WEBDRIVER_URL");
export const SERVICE_URL = required("SELMORA_SERVICE_URL");
export const BUILD_DIR = required("SELMORA_BUILD_DIR");
/** Where the test build writes the addresses it would have handed to the system browser. */
export const BROWSER_LOG = required("SELMORA_TEST_BROWSER_LOG");
/** What WebKitWebDriver and the programs it starts print. */
export const DRIVER_LOG = required("SELMORA_WEBDRIVER_LOG");
export const PROGRAM = `${BUILD_DIR}/shell/selmora-instrumented`;
export const SHIPPED_PROGRAM = `${BUILD_DIR}/shell/selmora`;
export const APP_NAME = "com.selmora.tradingbot";
export const WINDOW_TITLE = "Selmora Trading Bot";

export interface Account {
  email: string;
  password: string;
}
function seeded(role: string, email: string, password: string): Account {
  const prefix = `SELMORA_DEMO_${role.toUpperCase()}`;
  return { email: process.env[`${prefix}_EMAIL`] || email, password: process.env[`${prefix}_PASSWORD`] || password };
}
export const PRO_ACCOUNT = seeded("pro", "pro@demo.selmora.test", "pro-demo-password");
export const OPERATOR_ACCOUNT = seeded("operator", "operator@demo.selmora.test", "operator-demo-password");

/** What the page saw since the last take (the test build's selmoraWatch). */
export interface Watched {
  errors: string[];
  console: string[];
  violations: { directive: string; blocked: string; disposition: string }[];
}

/** Capabilities that make WebKitWebDriver start `binary` with exactly `args`. */
export function capabilities(binary: string, args: string[]) {
  return { browserName: APP_NAME, "webkitgtk:browserOptions": { binary, args } };
}

function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8", timeout: 20_000 }).trim();
}

export class AppWindow {
  private constructor(
    readonly driver: WebDriver,
    readonly xid: string,
  ) {}

  /** Starts the test build under a new WebDriver session and waits for the page's first screen. */
  static async open(): Promise<AppWindow> {
    const driver = await new Builder().usingServer(DRIVER_URL).withCapabilities(capabilities(PROGRAM, ["--automation"])).build();
    try {
      let xid = "";
      await expect
        .poll(() => {
          try {
            xid = xdotool("search", "--onlyvisible", "--name", `^${WINDOW_TITLE}$`).split("\n")[0] ?? "";
          } catch {
            xid = ""; // xdotool exits 1 while nothing matches
          }
          return xid;
        }, { message: "the program's window appears on the display" })
        .not.toBe("");
      const window = new AppWindow(driver, xid);
      await expect.poll(() => window.text("main h1, h1")).not.toBe("");
      return window;
    } catch (error) {
      await driver.quit().catch(() => undefined);
      throw error;
    }
  }

  /** How many windows of the program the display shows. */
  static windowsOnScreen(): number {
    try {
      return xdotool("search", "--onlyvisible", "--name", `^${WINDOW_TITLE}$`).split("\n").filter(Boolean).length;
    } catch {
      return 0; // xdotool exits 1 when nothing matches
    }
  }

  async close(): Promise<void> {
    await this.driver.quit();
  }

  /** Runs a function body in the page; `arguments[i]` are the extra values. */
  run<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.driver.executeScript(body, ...args) as Promise<T>;
  }

  /** Trimmed text of the first element matching the selector, or "" when none. */
  text(selector: string): Promise<string> {
    return this.run<string>("return document.querySelector(arguments[0])?.textContent?.trim() ?? ''", selector);
  }

  /** Clicks the first visible element matching the selector (and text) through a script-dispatched click. */
  async click(selector: string, text = ""): Promise<void> {
    const found = await this.run<boolean>(
      `const e = [...document.querySelectorAll(arguments[0])].find((n) => n.getClientRects().length > 0 && (!arguments[1] || n.textContent.trim() === arguments[1]));
       if (!e) return false;
       e.click();
       return true;`,
      selector,
      text,
    );
    if (!found) throw new Error(`no visible ${selector} ${JSON.stringify(text)} to click`);
  }

  /** Sets a field's value the way typing does for the page: the native setter, then an input event. */
  async fill(selector: string, value: string): Promise<void> {
    const found = await this.run<boolean>(
      `const e = document.querySelector(arguments[0]);
       if (!e) return false;
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), 'value').set;
       setter.call(e, arguments[1]);
       e.dispatchEvent(new Event('input', { bubbles: true }));
       e.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      selector,
      value,
    );
    if (!found) throw new Error(`no ${selector} to fill`);
  }

  /** A real pointer click (X input) on the centre of the first visible matching element. */
  async realClick(selector: string, text = ""): Promise<void> {
    await this.settle();
    const at = await this.run<{ x: number; y: number; inner: number } | null>(
      `const e = [...document.querySelectorAll(arguments[0])].find((n) => n.getClientRects().length > 0 && (!arguments[1] || n.textContent.trim() === arguments[1]));
       if (!e) return null;
       e.scrollIntoView({ block: 'center' });
       const r = e.getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), inner: window.innerHeight };`,
      selector,
      text,
    );
    if (!at) throw new Error(`no visible ${selector} ${JSON.stringify(text)} to click`);
    // The web view fills the window below any title bar the toolkit draws itself.
    const geometry = xdotool("getwindowgeometry", this.xid);
    const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)?.[1] ?? at.inner);
    this.activate();
    xdotool("mousemove", "--window", this.xid, String(at.x), String(at.y + height - at.inner), "click", "1");
  }

  /**
   * Waits (up to 2 s) until no finite animation runs, so a position read now is where the
   * element stays: views fade and slide in, and a pointer aimed mid-animation misses.
   */
  async settle(): Promise<void> {
    const busy = () =>
      this.run<number>(
        "return document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity).length",
      );
    for (let i = 0; i < 20 && (await busy()) > 0; i++) await new Promise((r) => setTimeout(r, 100));
  }

  /**
   * Types with real key presses into the focused field, and waits until the field holds
   * them all: the web process takes key events in its own time, and a click sent before it
   * has would move the rest of the text into the next field.
   */
  async realType(text: string): Promise<void> {
    this.activate();
    xdotool("type", "--delay", "20", text);
    const value = () => this.run<string>("return document.activeElement?.value ?? ''");
    await expect.poll(async () => (await value()).endsWith(text), { message: `the field holds ${text}` }).toBe(true);
  }

  realKey(key: string): void {
    this.activate();
    xdotool("key", key);
  }

  private activate(): void {
    xdotool("windowactivate", "--sync", this.xid);
  }

  /** Errors, console errors and policy violations since the last call, then cleared. */
  watched(): Promise<Watched> {
    return this.run<Watched>("return selmoraWatch.take()");
  }

  /**
   * The window as X shows it, written as PNG. Not WebDriver's screenshot: WebKitGTK 6.0 takes
   * that after the view's next presentation update, and a page that stands still under Xvfb
   * (compositing off) may not present again for seconds, or at all.
   */
  screenshot(path: string): void {
    mkdirSync(dirname(path), { recursive: true });
    execFileSync("import", ["-window", this.xid, path], { timeout: 20_000 });
  }

  /** Signs in through the form with script-dispatched input, and waits for the frame. */
  async signIn(account: Account): Promise<void> {
    await expect.poll(() => this.text("main h1, h1")).toBe("Welcome back");
    await this.fill("input[type=email]", account.email);
    await this.fill("input[type=password]", account.password);
    await this.click("form button[type=submit]");
    await expect.poll(() => this.run<boolean>("return document.querySelector('.shell') !== null")).toBe(true);
  }

  /** The labels of the main navigation, in display order, read from the page. */
  navigation(): Promise<string[]> {
    return this.run<string[]>(
      "return [...document.querySelectorAll('nav[aria-label=\"Main\"] button')].map((b) => b.textContent.trim())",
    );
  }
}

export const NOTHING_WATCHED: Watched = { errors: [], console: [], violations: [] };
