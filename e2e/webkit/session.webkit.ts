// The seeded pro user in the real window: sign-in, theme, the step-up dialog and sign-out.
// Typing, the theme button and the dialog use real X input; the rest goes through the page.
import { expect, test } from "@playwright/test";
import { AppWindow, NOTHING_WATCHED, PRO_ACCOUNT } from "./support/window";

test.describe.configure({ mode: "serial" });

let app: AppWindow;
test.beforeAll(async () => {
  app = await AppWindow.open();
});
test.afterAll(async () => {
  await app?.close();
});
test.afterEach(async ({}, testInfo) => {
  if (testInfo.status !== testInfo.expectedStatus) {
    app.screenshot(testInfo.outputPath("window.png"));
    console.log("alert:", await app.text("[role=alert]"), "| active:", await app.run("return document.activeElement?.outerHTML?.slice(0, 200)"));
  }
  expect(await app.watched(), "uncaught errors, console errors and policy violations").toEqual(NOTHING_WATCHED);
});

const signedIn = () => app.run<boolean>("return document.querySelector('.shell') !== null");
const dialogHeading = () => app.text("[role=dialog] h2");
const alertText = () => app.text("main [role=alert]");

test("the seeded pro user signs in by typing into the window", async () => {
  expect(await app.text("main h1, h1")).toBe("Welcome back");
  await app.realClick("input[type=email]");
  app.realType(PRO_ACCOUNT.email);
  await app.realClick("input[type=password]");
  app.realType(PRO_ACCOUNT.password);
  app.realKey("Return");
  await expect.poll(signedIn).toBe(true);
  await expect.poll(() => app.text(".mode .fine")).toContain(PRO_ACCOUNT.email);
});

test("the theme button switches to light and back, and remembers the choice", async () => {
  const theme = () =>
    app.run<string>("return document.documentElement.dataset.theme + ' ' + localStorage.getItem('corv_theme')");
  expect(await app.run<string>("return document.documentElement.dataset.theme")).toBe("dark");
  await app.realClick("button", "Switch to light");
  await expect.poll(theme).toBe("light light");
  await app.realClick("button", "Back to Midnight Abyss");
  await expect.poll(theme).toBe("dark dark");
});

test("a protected change asks to confirm: Cancel leaves it unsaved, the password saves it", async () => {
  await app.click('nav[aria-label="Main"] button', "Settings");
  await expect.poll(() => app.run<boolean>(
    "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Save limits')")).toBe(true);

  await app.realClick("button", "Save limits");
  await expect.poll(dialogHeading).toBe("Confirm it's you");
  // The dialog puts the focus in its password field: real keys land there.
  expect(await app.run<string>("return document.activeElement?.type ?? ''")).toBe("password");
  await app.realClick("[role=dialog] button", "Cancel");
  await expect.poll(dialogHeading).toBe("");
  await expect.poll(alertText).toBe("Cancelled");

  await app.realClick("button", "Save limits");
  await expect.poll(dialogHeading).toBe("Confirm it's you");
  expect(await app.run<string>("return document.activeElement?.value ?? 'no field'")).toBe("");
  app.realType(PRO_ACCOUNT.password);
  app.realKey("Return");
  await expect.poll(dialogHeading).toBe("");
  await expect.poll(alertText).toBe("Risk limits saved.");
});

test("signing out returns to the sign-in screen and forgets the session", async () => {
  await app.click("button", "Sign out");
  await expect.poll(() => app.text("main h1, h1")).toBe("Welcome back");
  expect(await signedIn()).toBe(false);
  expect(await app.run<string | null>("return sessionStorage.getItem('corv_rt')")).toBeNull();
});
