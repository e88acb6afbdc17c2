import { useState } from "preact/hooks";

/**
 * A story's picture. A story without one keeps a plain placeholder block; a picture that
 * fails to load is dropped altogether, so no empty frame stands where it was meant to be.
 */
export function NewsPicture({ image }: { image: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  if (!image) return <div class="pic ph" aria-hidden="true" />;
  return <img class="pic" src={image} alt="" loading="lazy" referrerpolicy="no-referrer" onError={() => setFailed(true)} />;
}
