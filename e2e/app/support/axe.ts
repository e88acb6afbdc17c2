// axe over the page as it stands: WCAG 2.0/2.1 A and AA rules, and every serious or
// critical finding fails the test with its rule, target and summary.
import AxeBuilder from "@axe-core/playwright";
import { expect, type Page } from "@playwright/test";

const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
const BLOCKING = new Set(["serious", "critical"]);

/**
 * axe leaves the contrast of text over a gradient unjudged, and the page's soft glows put
 * every text over one. For the check, each gradient gives way to its element's own base
 * colour (the card's panel, the page's background, the primary button's darker end); the
 * glows and the cards' tints depart from those only slightly.
 */
async function flattenGradients(page: Page, flat: boolean) {
  await page.evaluate((on) => {
    for (const element of document.querySelectorAll<HTMLElement>("*")) {
      if (on && getComputedStyle(element).backgroundImage.includes("gradient(")) {
        element.style.setProperty("background-image", "none", "important");
        element.dataset.axeFlat = "";
      } else if (!on && element.dataset.axeFlat !== undefined) {
        element.style.removeProperty("background-image");
        delete element.dataset.axeFlat;
      }
    }
  }, flat);
}

/** Runs axe on the page as it stands and fails on every serious or critical violation. */
export async function expectAccessible(page: Page, where: string) {
  // Views fade in; judge colours once they are fully drawn.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await flattenGradients(page, true);
  const { violations } = await new AxeBuilder({ page })
    .withTags(TAGS)
    .analyze()
    .finally(() => flattenGradients(page, false));
  const findings = violations
    .filter((v) => BLOCKING.has(v.impact ?? ""))
    .flatMap((v) =>
      v.nodes.map((node) => {
        const summary = (node.failureSummary ?? v.help).replace(/\s+/g, " ").trim();
        return `${v.id} [${v.impact}] ${node.target.join(" ")}: ${summary}`;
      }),
    );
  expect.soft(findings, `${where}:\n${findings.join("\n")}`).toEqual([]);
}
