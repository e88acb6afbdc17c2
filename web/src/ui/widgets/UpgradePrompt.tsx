export interface UpgradePromptProps {
  feature: string;
  plan: string;
  onGoToPlans: () => void;
}

/** Names the plan that includes a feature and offers the way to the plans tab. */
export function UpgradePrompt({ feature, plan, onGoToPlans }: UpgradePromptProps) {
  return (
    <div class="alert info">
      {feature} is part of the <b>{plan}</b> plan.{" "}
      <button type="button" class="link" onClick={onGoToPlans}>
        See subscription
      </button>
    </div>
  );
}
