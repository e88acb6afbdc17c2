// What WebKit itself enforces in the real window: the content policy (not just its text),
// and the window's own policies.
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, test } from "@playwright/test";
import { AppWindow, BROWSER_LOG, SERVICE_URL } from "./support/window";

test.describe.configure({ mode: "serial" });

let app: AppWindow;
// Another loopback port that answers everything: a request the policy lets through shows up here.
let decoy: Server;
let decoyUrl = "";
const decoyHits: string[] = [];

test.beforeAll(async () => {
  decoy = createServer((request, response) => {
    decoyHits.push(request.url ?? "");
    response.writeHead(200, { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" });
    response.end("decoy");
  });
  await new Promise<void>((resolve) => decoy.listen(0, "127.0.0.1", resolve));
  decoyUrl = `http://127.0.0.1:${(decoy.address() as AddressInfo).port}`;
  app = await AppWindow.open();
});
test.afterAll(async () => {
  await app?.close();
  await new Promise((resolve) => decoy?.close(resolve));
});

test("the content policy refuses inline script, eval, another origin's script and other loopback ports, and reports each refusal", async () => {
  await app.watched(); // start from a clean slate
  const outcome = await app.run<Record<string, unknown>>(
    `const [decoy, service] = arguments;
     const result = {};
     const script = document.createElement('script');
     script.textContent = 'window.__inlineRan = true';
     document.body.append(script);
     result.inlineRan = window.__inlineRan === true;
     try { result.eval = String(eval('6 * 7')); } catch (e) { result.eval = e.name; }
     try { result.fn = String(new Function('return 42')()); } catch (e) { result.fn = e.name; }
     result.otherScript = await new Promise((done) => {
       const other = document.createElement('script');
       other.src = decoy + '/script.js';
       other.onload = () => done('loaded');
       other.onerror = () => done('error');
       document.body.append(other);
     });
     result.otherModule = await import(decoy + '/module.js').then(() => 'loaded', (e) => e.name);
     result.decoyFetch = await fetch(decoy + '/fetch').then((r) => 'status ' + r.status, (e) => e.name);
     result.serviceFetch = await fetch(service + '/api/v1/me').then((r) => 'status ' + r.status, (e) => e.name);
     result.image = await new Promise((done) => {
       const image = new Image();
       image.onload = () => done('loaded');
       image.onerror = () => done('error');
       image.src = decoy + '/image.png';
     });
     const frame = document.createElement('iframe');
     frame.src = decoy + '/frame';
     document.body.append(frame);
     await new Promise((done) => setTimeout(done, 1000));
     frame.remove();
     return result;`,
    decoyUrl,
    SERVICE_URL,
  );
  expect(outcome).toEqual({
    inlineRan: false,
    eval: "EvalError",
    fn: "EvalError",
    otherScript: "error",
    otherModule: "TypeError",
    decoyFetch: "TypeError",
    serviceFetch: "status 401", // the service's own address answers (signed out)
    image: "error",
  });
  expect(decoyHits, "requests that reached the other loopback port").toEqual([]);

  const { violations, errors } = await app.watched();
  expect(errors).toEqual([]);
  const seen = violations.map((v) => `${v.directive} ${v.blocked.replace(decoyUrl, "<decoy>")} ${v.disposition}`);
  for (const expected of [
    /^script-src(-elem)? inline enforce$/,
    /^script-src eval enforce$/,
    /^script-src(-elem)? <decoy>\/script\.js enforce$/,
    /^script-src(-elem)? <decoy>\/module\.js enforce$/,
    /^connect-src <decoy>\/fetch enforce$/,
    /^img-src <decoy>\/image\.png enforce$/,
    // WebKit reports only the origin of a refused cross-origin frame.
    /^frame-src <decoy>(\/frame)? enforce$/,
  ]) {
    expect(seen.some((line) => expected.test(line)), `a violation like ${expected} among ${JSON.stringify(seen)}`).toBe(true);
  }
});

test("an external https link goes to the system browser, not into a window of ours", async () => {
  const target = "https://example.com/selmora-help?from=webkit-suite";
  const before = existsSync(BROWSER_LOG) ? readFileSync(BROWSER_LOG, "utf8") : "";
  await app.run(
    `const link = document.createElement('a');
     link.id = 'external-link';
     link.href = arguments[0];
     link.target = '_blank';
     link.rel = 'noopener';
     link.textContent = 'Help';
     link.style.cssText = 'position:fixed;left:20px;top:20px;z-index:99999;padding:20px;background:#fff;color:#000';
     document.body.append(link);`,
    target,
  );
  await app.realClick("#external-link");
  await expect
    .poll(() => (existsSync(BROWSER_LOG) ? readFileSync(BROWSER_LOG, "utf8").slice(before.length) : ""))
    .toBe(`${target}\n`);
  expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
  expect(await app.driver.getCurrentUrl()).toBe("app://localhost/index.html");
  await app.run("document.getElementById('external-link').remove()");
});

test("a link to the service's own page goes to the system browser; another loopback port goes nowhere", async () => {
  // A development build, as this suite's is: the configured service's origin opens outside too.
  const story = `${SERVICE_URL}/news/story/webkit-suite`;
  const before = existsSync(BROWSER_LOG) ? readFileSync(BROWSER_LOG, "utf8") : "";
  await app.run(
    `for (const [id, href, top] of [['decoy-link', arguments[1], 20], ['story-link', arguments[0], 120]]) {
       const link = document.createElement('a');
       link.id = id;
       link.href = href;
       link.target = '_blank';
       link.rel = 'noopener noreferrer';
       link.textContent = id;
       link.style.cssText = 'position:fixed;left:20px;top:' + top + 'px;z-index:99999;padding:20px;background:#fff;color:#000';
       document.body.append(link);
     }`,
    story,
    `${decoyUrl}/story`,
  );
  await app.realClick("#decoy-link");
  await app.realClick("#story-link");
  await expect
    .poll(() => (existsSync(BROWSER_LOG) ? readFileSync(BROWSER_LOG, "utf8").slice(before.length) : ""))
    .toBe(`${story}\n`);
  expect(decoyHits, "the other loopback port was never asked").toEqual([]);
  expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
  expect(await app.driver.getCurrentUrl()).toBe("app://localhost/index.html");
  await app.run("document.getElementById('decoy-link').remove(); document.getElementById('story-link').remove()");
});

test("a navigation away from the app's origin is refused and the page stays", async () => {
  await app.run("window.__samePage = true");
  for (const address of [`${SERVICE_URL}/api/v1/me`, "https://example.com/", "file:///etc/passwd"]) {
    await app.run("location.href = arguments[0]", address);
    await new Promise((r) => setTimeout(r, 700));
    expect(await app.driver.getCurrentUrl(), address).toBe("app://localhost/index.html");
    expect(await app.run<boolean>("return window.__samePage === true"), `${address}: the same document`).toBe(true);
  }
});

test("a permission request is denied", async () => {
  const answers = await app.run<Record<string, unknown>>(
    `const notification = await Notification.requestPermission();
     const geolocation = await new Promise((done) =>
       navigator.geolocation.getCurrentPosition(() => done('granted'), (e) => done('error ' + e.code), { timeout: 5000 }));
     return { notification, geolocation };`,
  );
  expect(answers).toEqual({ notification: "denied", geolocation: "error 1" }); // 1: PERMISSION_DENIED
});
