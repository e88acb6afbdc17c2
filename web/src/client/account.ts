// The signed-in account.
import { apiRequest } from "./ServiceClient";
import type { Me } from "./types/Me";

/** The account record with its plan's features. */
export function getMe(): Promise<Me> {
  return apiRequest<Me>("/api/v1/me");
}
