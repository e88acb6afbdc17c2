import { useState } from "preact/hooks";

/** A story's picture; a missing or broken one leaves a plain placeholder block. */
export function NewsPicture({ image }: { image: string }) {
  const [failed, setFailed] = useState(false);
  if (!image || failed) return <div class="pic ph" aria-hidden="true" />;
  return <img class="pic" src={image} alt="" loading="lazy" referrerpolicy="no-referrer" onError={() => setFailed(true)} />;
}
