/**
 * Whether this build talks to a development service. The service address is a build
 * setting, and only development builds point it at this machine: a loopback address
 * means the dev-only calls (the outbox) exist. Release builds name an HTTPS origin,
 * so their pages never ask for the outbox at all.
 */
export function isLoopbackService(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  const host = url.hostname;
  return host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host);
}

export const developmentService: boolean = isLoopbackService(__SELMORA_SERVICE_URL__);
