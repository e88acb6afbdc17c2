import type { ComponentChildren } from "preact";
import { Fragment } from "preact";

/** Named figures as a description list: each term with its value. */
export function Pairs({ pairs }: { pairs: [string, ComponentChildren][] }) {
  return (
    <dl class="kv">
      {pairs.map(([term, value]) => (
        <Fragment key={term}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </Fragment>
      ))}
    </dl>
  );
}
