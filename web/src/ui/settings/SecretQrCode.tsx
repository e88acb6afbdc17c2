import { useMemo } from "preact/hooks";
import { encode } from "uqr";

/**
 * The authenticator key as a QR code a phone can scan: an `otpauth://` address drawn as
 * one SVG path, dark on light in both themes (scanners need the contrast).
 */
export function SecretQrCode({ address }: { address: string }) {
  const { size, path } = useMemo(() => {
    const qr = encode(address, { ecc: "M", border: 2 });
    let d = "";
    qr.data.forEach((row, y) =>
      row.forEach((dark, x) => {
        if (dark) d += `M${x} ${y}h1v1h-1z`;
      }),
    );
    return { size: qr.size, path: d };
  }, [address]);
  return (
    <svg
      class="qr"
      viewBox={`0 0 ${size} ${size}`}
      role="img"
      aria-label="QR code of the key, for an authenticator app"
      shape-rendering="crispEdges"
    >
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}
