/** One trading day of a price chart, as the analysis answer sends it; every field but the day may be null (warm-up periods). */
export type { AnalysisChartRow as ChartRow } from "../../../client/types/AnalysisReport";
