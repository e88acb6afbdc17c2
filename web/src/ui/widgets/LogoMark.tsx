/** The product mark: a hexagon with a V and a rising line. Decorative only. */
export function LogoMark({ class: className = "logo-mark" }: { class?: string }) {
  return (
    <svg class={className} width="40" height="40" viewBox="0 0 40 40" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="sm-g" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="#7dd3fc" />
          <stop offset="1" stop-color="#6366f1" />
        </linearGradient>
      </defs>
      <path d="M20 2 36 11 36 29 20 38 4 29 4 11Z" fill="#0b101c" stroke="url(#sm-g)" stroke-width="1.6" />
      <path
        d="M11 13 20 29 29 13"
        fill="none"
        stroke="url(#sm-g)"
        stroke-width="3"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
      <path
        d="M14.5 21.5 18 18.5 21 21 26.5 15"
        fill="none"
        stroke="#34d399"
        stroke-width="1.8"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
      <circle cx="26.5" cy="15" r="1.6" fill="#34d399" />
    </svg>
  );
}
