import { createHash } from "node:crypto";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { test, expect, type APIRequestContext } from "@playwright/test";
import { nonceSources, parsePolicy, selfStyledPages, styleNoncesInBody } from "./helpers";

test.describe("style nonces", () => {
  for (const path of selfStyledPages) {
    test(`${path}: every load has a fresh nonce matching its own header`, async ({ request }) => {
      const loads = [];
      for (let i = 0; i < 2; i++) {
        const response = await request.get(path);
        expect(response.status()).toBe(200);
        const body = await response.text();
        const header = response.headers()["content-security-policy"];
        expect(body).not.toContain("__CONTENT_STYLE_NONCE__");
        const inBody = styleNoncesInBody(body);
        expect(inBody, "one style element, and it carries the nonce").toHaveLength(1);
        expect(inBody[0]).toMatch(/^\d+$/);
        expect(nonceSources(header, "style-src")).toEqual(inBody);
        loads.push(inBody[0]);
      }
      expect(loads[0]).not.toBe(loads[1]);
    });
  }

  // Without the matching nonce these rules would be refused and the page left unstyled.
  const styled = [
    { path: "/setup.html", selector: ".badge", property: "border-radius", value: "50%" },
    { path: "/api-keys.html", selector: ".counters", property: "display", value: "grid" },
    { path: "/billing-done.html", selector: "main", property: "max-width", value: "420px" },
  ];
  for (const { path, selector, property, value } of styled) {
    test(`${path}: its style element applies, and a style element without the nonce does not`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: "dark" });
      await page.goto(path);
      await expect(page.locator(selector).first()).toHaveCSS(property, value);
      const background = "background-color";
      const before = await page.locator("body").evaluate((b, p) => getComputedStyle(b).getPropertyValue(p), background);
      expect(before).not.toBe("rgba(0, 0, 0, 0)");

      const refused = await page.evaluate(
        () =>
          new Promise<string>((resolve) => {
            document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true });
            const style = document.createElement("style");
            style.textContent = "body { background-color: rgb(255, 0, 0) !important; }";
            document.head.append(style);
          }),
      );
      expect(refused).toMatch(/^style-src/);
      await expect(page.locator("body")).toHaveCSS(background, before);
    });
  }
});

test.describe("inline scripts", () => {
  for (const path of ["/index.html", "/billing-done.html", "/setup.html", "/legal/terms.html"]) {
    test(`${path}: a script injected at run time without a hash does not run`, async ({ page }) => {
      await page.goto(path);
      const outcome = await page.evaluate(() => {
        const marker = "__injectedRan";
        const script = document.createElement("script");
        script.textContent = `window.${marker} = true;`;
        document.body.append(script);
        // An admitted inline script would already have run, synchronously, on insertion.
        const ran = (window as unknown as Record<string, unknown>)[marker] === true;
        if (ran) return Promise.resolve({ ran, directive: "" });
        return new Promise<{ ran: boolean; directive: string }>((resolve) =>
          document.addEventListener("securitypolicyviolation", (e) => resolve({ ran, directive: e.effectiveDirective }), {
            once: true,
          }),
        );
      });
      expect(outcome.ran).toBe(false);
      expect(outcome.directive).toMatch(/^script-src/);
    });
  }
});

test("/index.html: eval, new Function and a script from another origin are refused", async ({ page }) => {
  // Another loopback port serving a script: any request that gets through shows up here.
  const hits: string[] = [];
  const other = createServer((request, response) => {
    hits.push(request.url ?? "");
    response.writeHead(200, { "Content-Type": "text/javascript", "Access-Control-Allow-Origin": "*" });
    response.end("window.__otherRan = true; export const ran = true;");
  });
  await new Promise<void>((resolve) => other.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(other.address() as AddressInfo).port}`;
  try {
    await page.goto("/index.html");
    const outcome = await page.evaluate(async (from) => {
      const refused: string[] = [];
      document.addEventListener("securitypolicyviolation", (e) => refused.push(e.effectiveDirective));
      const result: Record<string, unknown> = {};
      // Run later, from a timer: code that Playwright evaluates directly may compile strings.
      const later = (make: () => unknown) =>
        new Promise<string>((done) =>
          setTimeout(() => {
            try {
              done(String(make()));
            } catch (e) {
              done((e as Error).name);
            }
          }, 0),
        );
      result.eval = await later(() => eval("6 * 7"));
      result.fn = await later(() => new Function("return 42")());
      result.element = await new Promise((done) => {
        const script = document.createElement("script");
        script.src = `${from}/element.js`;
        script.onload = () => done("loaded");
        script.onerror = () => done("error");
        document.body.append(script);
      });
      result.module = await import(/* @vite-ignore */ `${from}/module.js`).then(
        () => "loaded",
        (e: Error) => e.name,
      );
      result.ran = (window as unknown as Record<string, unknown>).__otherRan === true;
      await new Promise((r) => setTimeout(r, 0));
      result.refused = [...new Set(refused)].sort();
      return result;
    }, origin);
    expect(outcome).toEqual({
      eval: "EvalError",
      fn: "EvalError",
      element: "error",
      module: "TypeError",
      ran: false,
      refused: ["script-src", "script-src-elem"],
    });
    expect(hits, "requests that reached the other origin").toEqual([]);
  } finally {
    await new Promise((resolve) => other.close(resolve));
  }
});

test.describe("path resolution", () => {
  // Each path must answer exactly what its target answers; nonce values are the only thing that may differ.
  const cases = [
    { path: "/", serves: "/index.html" },
    { path: "/legal/", serves: "/index.html" },
    { path: "/no/such/page", serves: "/index.html" },
    { path: "/assets/missing.js", serves: "/index.html" },
    { path: "/legal/terms", serves: "/legal/terms.html" },
    { path: "/setup", serves: "/setup.html" },
    { path: "/legal/terms.html/", serves: "/legal/terms.html" },
    { path: "/legal/%74erms.html", serves: "/legal/terms.html" },
    { path: "/favicon.svg?v=3", serves: "/favicon.svg" },
    { path: "/legal/favicon.svg", serves: "/favicon.svg" },
    { path: "/legal/site.css?v=2", serves: "/legal/site.css" },
  ];

  const fetchDocument = async (request: APIRequestContext, path: string) => {
    const response = await request.get(path);
    const headers = response.headers();
    const body = (await response.body()).toString("latin1").replace(/\bnonce="\d+"/g, 'nonce=""');
    return { status: response.status(), type: headers["content-type"] ?? "", policy: "content-security-policy" in headers, body };
  };

  for (const { path, serves } of cases) {
    test(`${path} serves ${serves}`, async ({ request }) => {
      const expected = await fetchDocument(request, serves);
      expect(expected.status).toBe(200);
      const actual = await fetchDocument(request, path);
      expect(actual.status).toBe(200);
      expect(actual.type).toBe(expected.type);
      expect(actual.policy).toBe(expected.policy);
      expect(actual.body).toBe(expected.body);
    });
  }

  test("content types follow the document; the admitted script hash is the script index.html loads", async ({ request }) => {
    const types = [
      { path: "/index.html", type: /^text\/html/ },
      { path: "/legal/site.css", type: /^text\/css/ },
      { path: "/favicon.svg", type: /^image\/svg\+xml/ },
      { path: "/favicon.png", type: /^image\/png$/ },
    ];
    for (const { path, type } of types) {
      expect((await request.get(path)).headers()["content-type"], path).toMatch(type);
    }
    const png = await (await request.get("/favicon.png")).body();
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

    const index = await request.get("/index.html");
    const html = await index.text();
    expect(html).toContain('<div id="root"></div>');
    const src = /<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/.exec(html)?.[1];
    expect(src, "index.html loads a module script").toBeTruthy();
    const script = await (await request.get(src!)).body();
    const hash = `'sha256-${createHash("sha256").update(script).digest("base64")}'`;
    for (const page of ["/index.html", "/setup.html", "/legal/privacy.html"]) {
      const policy = parsePolicy((await request.get(page)).headers()["content-security-policy"]);
      expect(policy.get("script-src"), page).toContain(hash);
    }
  });
});
