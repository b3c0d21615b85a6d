// Opens a deployed site in the application's site window.

import { desktopClient } from "../../core/client";
import { AppError } from "../../core/errors";
import { textFor } from "../../i18n/text";

/**
 * The http(s) address a text stands for, with "https://" added when it has
 * no scheme, or null when it is not a website address (white space inside,
 * another scheme, no host name).
 */
export function normaliseSiteAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "" || /\s/.test(trimmed)) return null;
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed.replace(/^\/\//, "")}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.hostname === "" || !(url.hostname.includes(".") || url.hostname === "localhost")) return null;
  return url.href;
}

/** Opens the address in the site window; an address that is not a website fails before the core is asked. */
export async function openInSiteWindow(address: string): Promise<void> {
  const url = normaliseSiteAddress(address);
  if (url === null) {
    throw new AppError({ message: textFor("en", "errors.site.notOpenable", { url: address }), kind: "validation" });
  }
  await desktopClient.call("open_site_window", { url });
}
