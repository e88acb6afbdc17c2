/** The plans' labels. */
export const planNames: Record<string, string> = { free: "Free", pro: "Pro", max: "Max", ultra: "Ultra" };

/** The backtest history lengths' labels. */
export const backtestRangeNames: Record<string, string> = {
  "1y": "1 year",
  "2y": "2 years",
  "5y_daily": "5 years",
  "10y": "10 years",
};

export const planLabel = (plan: string): string => planNames[plan] ?? plan;
