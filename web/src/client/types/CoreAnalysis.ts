/** One layer of the Selmora Core decision: a measured quantity and whether it passes. */
export interface CoreLayer {
  layer: string;
  passed: boolean;
  detail: string;
}

/** A weighted factor; `value` is expected in −1…1 and is null when it cannot be measured. */
export interface CoreFactor {
  value: number | null;
  weight: number;
}

/**
 * The layered decision of the Selmora Core model on one bar: the analysis report's `core`,
 * and a logged decision's reasoning.
 */
export interface CoreAnalysis {
  /** Every layer agrees: an entry signal. */
  entry: boolean;
  exit: boolean;
  layers: CoreLayer[];
  /** In the service's order. */
  factors: Record<string, CoreFactor>;
}
