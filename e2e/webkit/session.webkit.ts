// The seeded pro user in the real window: sign-in, theme, the step-up dialog, the decision log
// and sign-out.
// Typing, the theme button and the dialog use real X input; the rest goes through the page.
import { expect, test } from "@playwright/test";
import { AppWindow, BUILD_DIR, NOTHING_WATCHED, PRO_ACCOUNT, SERVICE_URL } from "./support/window";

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
    await testInfo.attach("page state", {
      body: JSON.stringify({
        alert: await app.text("[role=alert]"),
        focus: await app.run("return document.activeElement?.outerHTML?.slice(0, 200)"),
      }),
    });
  }
  expect(await app.watched(), "uncaught errors, console errors and policy violations").toEqual(NOTHING_WATCHED);
});

/** The pro user's risk limits as the service keeps them (a sign-in of the test's own). */
async function savedOrderValue(): Promise<number> {
  const login = await fetch(`${SERVICE_URL}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ ...PRO_ACCOUNT, totp_code: null, device_id: null, device_label: "webkit suite" }),
  });
  const { access_token } = (await login.json()) as { access_token: string };
  const risk = await fetch(`${SERVICE_URL}/api/v1/risk`, { headers: { Authorization: `Bearer ${access_token}` } });
  return ((await risk.json()) as { max_order_value: number }).max_order_value;
}

const signedIn = () => app.run<boolean>("return document.querySelector('.shell') !== null");
const dialogHeading = () => app.text("[role=dialog] h2");
const alertText = () => app.text("main [role=alert]");

test("the seeded pro user signs in by typing into the window", async () => {
  expect(await app.text("main h1, h1")).toBe("Welcome back");
  await app.realClick("input[type=email]");
  await app.realType(PRO_ACCOUNT.email);
  await app.realClick("input[type=password]");
  await app.realType(PRO_ACCOUNT.password);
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
  await expect
    .poll(() => app.run<boolean>("return document.querySelector('input[name=max_order_value]') !== null"))
    .toBe(true);
  const before = await savedOrderValue();
  expect(before).not.toBe(1234.5);
  await app.fill("input[name=max_order_value]", "1234.5");

  await app.realClick("button", "Save limits");
  await expect.poll(dialogHeading).toBe("Confirm it's you");
  // The dialog puts the focus in its password field (once it has drawn): real keys land there.
  await expect.poll(() => app.run<string>("return document.activeElement?.type ?? ''")).toBe("password");
  await app.realClick("[role=dialog] button", "Cancel");
  await expect.poll(dialogHeading).toBe("");
  await expect.poll(alertText).toBe("Cancelled");
  expect(await savedOrderValue()).toBe(before);

  await app.realClick("button", "Save limits");
  await expect.poll(dialogHeading).toBe("Confirm it's you");
  await expect
    .poll(() => app.run<string>("return document.activeElement?.type === 'password' ? document.activeElement.value : 'no field'"))
    .toBe("");
  await app.realType(PRO_ACCOUNT.password);
  app.realKey("Return");
  await expect.poll(dialogHeading).toBe("");
  await expect.poll(alertText).toBe("Risk limits saved.");
  expect(await savedOrderValue()).toBe(1234.5);
  expect(await app.run<string>("return document.querySelector('input[name=max_order_value]').value")).toBe("1234.5");
});

test("the decision log opens a row to its reasoning on a real click, and closes it again", async () => {
  await app.click('nav[aria-label="Main"] button', "My bot");
  await app.click("[role=tab]", "Decision log");
  await expect.poll(() => app.run<number>("return document.querySelectorAll('tbody tr.click').length")).toBeGreaterThan(0);
  const opened = () =>
    app.run<string>(
      "const d = document.querySelector('tr.detail'); return d ? d.previousElementSibling.querySelector('.rowbtn').getAttribute('aria-expanded') + ' ' + d.textContent.includes('Inputs: ') : 'closed'",
    );
  // On the proposal cell, not the button: the row itself takes the click.
  await app.realClick("tbody tr.click:first-child td:nth-child(4)");
  await expect.poll(opened).toBe("true true");
  app.screenshot(`${BUILD_DIR}/webkit-shots/decision-log-open.png`);
  await app.realClick("tbody tr.click:first-child td:nth-child(4)");
  await expect.poll(opened).toBe("closed");
  expect(await app.run<string>("return document.querySelector('tbody .rowbtn').getAttribute('aria-expanded')")).toBe("false");
});

test("signing out returns to the sign-in screen and forgets the session", async () => {
  await app.click("button", "Sign out");
  await expect.poll(() => app.text("main h1, h1")).toBe("Welcome back");
  expect(await signedIn()).toBe(false);
  expect(await app.run<string | null>("return sessionStorage.getItem('corv_rt')")).toBeNull();
});
