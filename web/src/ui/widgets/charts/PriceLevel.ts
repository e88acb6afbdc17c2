/** A horizontal support or resistance level; any kind but "support" draws as resistance. */
export interface PriceLevel {
  price: number;
  kind: "support" | "resistance" | (string & {});
}
