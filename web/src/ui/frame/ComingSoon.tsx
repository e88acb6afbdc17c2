/** Stands in for a view that is not part of this build yet. */
export function ComingSoon({ label }: { label: string }) {
  return (
    <div class="card">
      <p class="empty">{label ? `${label} is not available in this version yet.` : "Not available yet."}</p>
    </div>
  );
}
