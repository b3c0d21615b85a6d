// @vitest-environment node
import { describe, expect, it } from "vitest";
import { HANDLE_HOSTS, cleanLines, cleanTags, parsePrice, profileLink, webAddress, whatsappDigits } from "./cleaning";

describe("one entry per line", () => {
  it.each([
    { name: "a hyphen, a repeat and a bullet", text: "- Figma\nFigma\n• Sketch", entries: ["Figma", "Sketch"] },
    { name: "repeats that differ only in case", text: "Figma\nfigma\nFIGMA", entries: ["Figma"] },
    { name: "an asterisk and runs of blanks", text: "*   Brand \t  strategy  ", entries: ["Brand strategy"] },
    { name: "no-break spaces", text: "\u00a0Adobe\u00a0\u00a0Illustrator\u00a0", entries: ["Adobe Illustrator"] },
    { name: "empty lines and a lone bullet", text: "\n\n-\n  \r\nType\r\n•", entries: ["Type"] },
    { name: "only one leading mark goes", text: "- - nested", entries: ["- nested"] },
    { name: "a hyphen inside an entry stays", text: "After-Effects", entries: ["After-Effects"] },
  ])("$name", ({ text, entries }) => {
    expect(cleanLines(text)).toEqual(entries);
  });

  it("tags split at commas as well as lines", () => {
    expect(cleanTags("React, Stripe,\nSanity, react,, ")).toEqual(["React", "Stripe", "Sanity"]);
  });
});

describe("web addresses", () => {
  it.each([
    { typed: "behance.net/sam", address: "https://behance.net/sam" },
    { typed: "  www.site.pt  ", address: "https://www.site.pt" },
    { typed: "HTTP://Example.com/A", address: "HTTP://Example.com/A" },
    { typed: "https://x", address: "https://x" },
    { typed: "//cdn.example.com/reel", address: "https://cdn.example.com/reel" },
    { typed: "example.com?utm=1", address: "https://example.com?utm=1" },
    { typed: "example.com#work", address: "https://example.com#work" },
    { typed: "münchen.de", address: "https://münchen.de" },
    { typed: "sam", address: undefined },
    { typed: "@sam", address: undefined },
    { typed: "example.c", address: undefined },
    { typed: "example.com:8080", address: undefined },
    { typed: "mailto:sam@example.com", address: undefined },
    { typed: "50% off at shop.com", address: undefined },
    { typed: "", address: undefined },
    { typed: "   ", address: undefined },
  ])("$typed → $address", ({ typed, address }) => {
    expect(webAddress(typed)).toBe(address);
  });
});

describe("profile links and handles", () => {
  const instagram = HANDLE_HOSTS.instagram;
  it.each([
    { name: "a handle on Instagram", typed: "@sam", host: instagram, link: "https://www.instagram.com/sam" },
    { name: "a handle on a network that needs an address", typed: "@sam", host: undefined, link: undefined },
    { name: "several @ signs, a query and trailing slashes", typed: "@@sam/?igsh=abc", host: instagram, link: "https://www.instagram.com/sam" },
    { name: "a fragment", typed: "sam#top", host: instagram, link: "https://www.instagram.com/sam" },
    { name: "an address without a scheme", typed: "instagram.com/sam", host: instagram, link: "https://instagram.com/sam" },
    { name: "a full address", typed: "https://www.facebook.com/maya", host: HANDLE_HOSTS.facebook, link: "https://www.facebook.com/maya" },
    { name: "a Facebook page name", typed: "mayasceramics", host: HANDLE_HOSTS.facebook, link: "https://www.facebook.com/mayasceramics" },
    { name: "a name with blanks, which is no handle", typed: "Maya Ceramics", host: instagram, link: undefined },
    { name: "an @ sign alone", typed: "@", host: instagram, link: undefined },
    { name: "nothing", typed: "  ", host: instagram, link: undefined },
  ])("$name", ({ typed, host, link }) => {
    expect(profileLink(typed, host)).toBe(link);
  });
});

describe("WhatsApp numbers", () => {
  it.each([
    { typed: "+216 20 123 456", digits: "21620123456" },
    { typed: "(+351) 912-345-678", digits: "351912345678" },
    { typed: "12345678", digits: "12345678" },
    { typed: "1234567", digits: undefined },
    { typed: "+1 (555) 01", digits: undefined },
    { typed: "call me", digits: undefined },
    { typed: "", digits: undefined },
  ])("$typed → $digits", ({ typed, digits }) => {
    expect(whatsappDigits(typed)).toBe(digits);
  });
});

describe("prices", () => {
  it.each([
    { typed: "24", price: 24 },
    { typed: "€24", price: 24 },
    { typed: "12,5", price: 12.5 },
    { typed: "12.50 TND", price: 12.5 },
    { typed: "1,200", price: 1200 },
    { typed: "1.200", price: 1200 },
    { typed: "1.234,56", price: 1234.56 },
    { typed: "1,234.56", price: 1234.56 },
    { typed: "1,234,567", price: 1234567 },
    { typed: "12 500", price: 12500 },
    { typed: "0", price: 0 },
    { typed: "-5", price: undefined },
    { typed: "5-10", price: undefined },
    { typed: "free", price: undefined },
    { typed: "", price: undefined },
    { typed: 30, price: 30 },
    { typed: 0.5, price: 0.5 },
    { typed: -1, price: undefined },
    { typed: Number.POSITIVE_INFINITY, price: undefined },
    { typed: Number.NaN, price: undefined },
  ])("$typed → $price", ({ typed, price }) => {
    expect(parsePrice(typed)).toBe(price);
  });
});
