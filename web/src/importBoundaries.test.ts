// @vitest-environment node
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The boundaries live in eslint.config.js; a typo there would let everything through
// silently, so each zone is tried with one import it must refuse and one it must allow.
const web = fileURLToPath(new URL("..", import.meta.url));
const eslint = new ESLint({ cwd: web });

async function refused(file: string, source: string): Promise<boolean> {
  const [result] = await eslint.lintText(source, { filePath: `${web}/${file}` });
  const messages = result?.messages ?? [];
  const other = messages.filter((m) => m.ruleId !== "no-restricted-imports");
  expect(other).toEqual([]);
  return messages.length > 0;
}

describe("import boundaries", () => {
  it.each([
    ["src/client/risk.ts", 'import { x } from "../ui/bot/RiskLimitsPanel";', true],
    ["src/client/types/Risk.ts", 'import type { X } from "../../ui/widgets/format";', true],
    ["src/client/risk.ts", 'import { apiRequest } from "./ServiceClient";', false],
    ["src/ui/widgets/Field.tsx", 'import { useFrame } from "../frame/useFrame";', true],
    ["src/ui/widgets/charts/LineChart.tsx", 'import { RISK_FIELDS } from "../../bot/riskForm";', true],
    ["src/ui/widgets/charts/LineChart.tsx", 'import { formatNumber } from "../format";', false],
    ["src/ui/widgets/Field.tsx", 'import { getMe } from "../../client/account";', false],
    ["src/ui/settings/SettingsView.tsx", 'import { saveBody } from "../bot/riskForm";', true],
    ["src/ui/settings/SettingsView.tsx", 'import { RiskLimitsPanel } from "../bot/RiskLimitsPanel";', false],
    ["src/ui/settings/SettingsView.tsx", 'import { useFrame } from "../frame/useFrame";', false],
    ["src/ui/settings/SettingsView.tsx", 'import { VIEWS } from "../frame/views";', true],
    ["src/ui/research/panels/Layers.tsx", 'import { saveBody } from "../../bot/riskForm";', true],
    ["src/ui/frame/views.ts", 'import { SettingsView } from "../settings/SettingsView";', false],
    ["src/ui/bot/RiskLimitsPanel.tsx", 'import { apiRequest } from "../../client/ServiceClient";', true],
    ["src/ui/frame/AppFrame.tsx", 'import { rawRequest } from "../../client/ServiceClient";', true],
    ["src/ui/frame/AppFrame.tsx", 'import { restoreSession } from "../../client/ServiceClient";', false],
    ["src/ui/widgets/charts/useChart.ts", 'import { publicRequest } from "../../../client/ServiceClient";', true],
  ])("%s: %s refused: %s", async (file, source, expected) => {
    expect(await refused(file, source)).toBe(expected);
  });
});
