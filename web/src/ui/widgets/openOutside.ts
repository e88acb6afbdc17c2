import { SERVICE_URL } from "../../client/ServiceClient";

/**
 * Opens a provider's page (payment, portal, invoice) outside the app window, without an
 * opener. Only `https:` addresses and the service's own pages (its sandbox pages in a
 * development build) are opened; anything else is refused. Answers whether it opened.
 */
export function openOutside(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" && url.origin !== new URL(SERVICE_URL).origin) return false;
  window.open(url.href, "_blank", "noopener,noreferrer");
  return true;
}
