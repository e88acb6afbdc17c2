import { test, expect } from "@playwright/test";
import { contentOrigin, htmlDocuments, parsePolicy, watchPage } from "./helpers";

test.describe("every HTML document under its policy", () => {
  for (const doc of htmlDocuments) {
    test(`${doc.path} loads with its policy and without a violation or an error`, async ({ page }) => {
      const watch = await watchPage(page);
      const response = await page.goto(doc.path);
      expect(response?.status()).toBe(200);

      const headers = await response!.allHeaders();
      expect(headers["content-type"]).toMatch(/^text\/html/);
      const policy = parsePolicy(headers["content-security-policy"]);
      expect(policy.get("default-src")).toEqual(["'self'"]);
      const scriptSrc = policy.get("script-src") ?? [];
      expect(scriptSrc).toContain("'self'");
      // The application script's hash is admitted on every document; nothing admits arbitrary code.
      expect(scriptSrc.filter((s) => /^'sha256-[A-Za-z0-9+/]{43}='$/.test(s)).length).toBeGreaterThanOrEqual(1);
      expect(scriptSrc).not.toContain("'unsafe-inline'");
      expect(scriptSrc).not.toContain("'unsafe-eval'");

      await expect(page).toHaveTitle(doc.title);
      await page.waitForLoadState("load");
      expect(await watch.violations()).toEqual([]);
      expect(watch.consoleErrors).toEqual([]);

      if (doc.path === "/index.html") {
        // The module script ran under the policy and drew into the root element.
        await expect(page.locator("#root")).not.toBeEmpty();
      } else {
        // The stand-alone documents fetch nothing but their own origin's files.
        const elsewhere = watch.requests.filter((u) => !u.startsWith("data:") && new URL(u).origin !== contentOrigin());
        expect(elsewhere).toEqual([]);
      }
    });
  }
});

test.describe("static documents", () => {
  for (const doc of htmlDocuments.filter((d) => d.path !== "/index.html")) {
    test(`${doc.path}: one h1, headings in order, outside links open a new window without an opener`, async ({ page }) => {
      await page.goto(doc.path);
      const levels = await page.locator("h1, h2, h3, h4").evaluateAll((hs) => hs.map((h) => Number(h.tagName[1])));
      expect(levels.filter((l) => l === 1)).toHaveLength(1);
      expect(levels[0]).toBe(1);
      levels.forEach((level, i) => {
        if (i > 0) expect(level, `heading ${i} jumps from h${levels[i - 1]}`).toBeLessThanOrEqual(levels[i - 1]! + 1);
      });
      await expect(page.locator("html")).toHaveAttribute("lang", "en");
      await expect(page.locator("main")).toHaveCount(1);
      // Decorative images are hidden from assistive technology.
      for (const alt of await page.locator("img").evaluateAll((is) => is.map((i) => i.getAttribute("alt")))) {
        expect(alt).not.toBeNull();
      }

      const outside = await page.locator("a[href]").evaluateAll((as, origin) =>
        (as as HTMLAnchorElement[])
          .filter((a) => new URL(a.href).origin !== origin)
          .map((a) => ({ href: a.href, target: a.target, rel: a.rel.split(/\s+/) })),
        contentOrigin(),
      );
      for (const link of outside) {
        expect(link.href, "outside links are https").toMatch(/^https:\/\//);
        expect(link.target, link.href).toBe("_blank");
        expect(link.rel, link.href).toEqual(expect.arrayContaining(["noopener", "noreferrer"]));
      }
    });
  }
});

test.describe("payment end page", () => {
  const thanks = {
    heading: "Thank you",
    text: "Your payment is being confirmed. You can close this window and go back to Selmora: your plan will switch on within a few seconds.",
  };
  const cancelled = {
    heading: "Checkout cancelled",
    text: "Nothing was charged. You can close this window and go back to Selmora.",
  };
  const cases = [
    { suffix: "", shows: thanks },
    { suffix: "?cancelled", shows: cancelled },
    { suffix: "?status=cancelled", shows: cancelled },
    { suffix: "?session_id=cs_1&reason=user_cancelled_checkout", shows: cancelled },
    { suffix: "?status=success", shows: thanks },
    { suffix: "?status=canceled", shows: thanks },
    { suffix: "#cancelled", shows: thanks },
  ];
  for (const { suffix, shows } of cases) {
    test(`"${suffix || "no query"}" shows "${shows.heading}"`, async ({ page }) => {
      const watch = await watchPage(page);
      await page.goto(`/billing-done.html${suffix}`);
      await expect(page.locator("h1")).toHaveText(shows.heading);
      await expect(page.locator("h1 + p")).toHaveText(shows.text);
      expect(await watch.violations()).toEqual([]);
    });
  }

  for (const { scheme, background, text } of [
    { scheme: "dark", background: "rgb(11, 18, 38)", text: "rgb(238, 241, 255)" },
    { scheme: "light", background: "rgb(244, 246, 252)", text: "rgb(19, 26, 51)" },
  ] as const) {
    test(`follows the system's ${scheme} preference`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto("/billing-done.html");
      const body = page.locator("body");
      await expect(body).toHaveCSS("background-color", background);
      await expect(page.locator("h1")).toHaveCSS("color", text);
      await expect(page.locator("main")).toHaveCSS("max-width", "420px");
    });
  }
});

test.describe("legal pages", () => {
  for (const path of ["/legal/terms.html", "/legal/risk.html", "/legal/privacy.html"]) {
    test(`${path} resolves its relative style sheet, icon and links under /legal/`, async ({ page }) => {
      const origin = contentOrigin();
      const sheet = page.waitForResponse(`${origin}/legal/site.css?v=2`);
      await page.goto(path);
      const sheetResponse = await sheet;
      expect(sheetResponse.status()).toBe(200);
      expect(await sheetResponse.headerValue("content-type")).toMatch(/^text\/css/);
      await expect(page.locator("body")).toHaveCSS("background-color", "rgb(5, 7, 13)");
      const brand = page.locator("header a.brand");
      await expect(brand).toHaveAttribute("href", "/");
      await expect(brand).toHaveText("Selmora");
      expect(await brand.locator("img").evaluate((i: HTMLImageElement) => [i.currentSrc, i.naturalWidth])).toEqual([
        `${origin}/legal/favicon.svg`,
        40,
      ]);

      const footer = page.locator("footer a");
      await expect(footer.first()).toHaveText("Back to Selmora");
      const targets = await footer.evaluateAll((as) => (as as HTMLAnchorElement[]).map((a) => new URL(a.href).pathname));
      const others = ["/legal/terms.html", "/legal/risk.html", "/legal/privacy.html"].filter((p) => p !== path);
      expect(targets).toEqual(["/", ...others]);
    });
  }
});
