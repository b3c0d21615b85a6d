// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { BusinessRecord, ShopRecord } from "../engine/records";
import { checkFacts, type FactKind } from "./factCheck";

const cafe: BusinessRecord = {
  name: "Harbour Café",
  phone: "+351 912 345 678",
  email: "hello@harbourcafe.pt",
  website: "https://harbourcafe.pt/",
  rating: 4.6,
  reviewCount: 128,
  socialLinks: { instagram: "https://www.instagram.com/harbourcafe" },
  openingHours: { Monday: "8:00–18:00", Saturday: "9 AM–1 PM" },
};

const noHours: BusinessRecord = { name: "Quiet Shop", phone: "212-555-0199" };

const shop: ShopRecord = { kind: "ecommerce", name: "Maya's Ceramics", whatsapp: "21620123456" };

type Case = { name: string; record: BusinessRecord | ShopRecord; line: string; found: Array<[FactKind, string]> };

const cases: Case[] = [
  { name: "the record's phone with spaces", record: cafe, line: '<a href="tel:+351912345678">+351 912 345 678</a>', found: [] },
  { name: "the record's phone with dashes, national form", record: cafe, line: "<p>Call 912-345-678</p>", found: [] },
  { name: "an invented phone", record: cafe, line: "<p>Call (555) 123-4567</p>", found: [["phone", "(555) 123-4567"]] },
  { name: "the record's e-mail in a mailto link", record: cafe, line: '<a href="mailto:Hello@HarbourCafe.pt">Write</a>', found: [] },
  { name: "a fake e-mail at the business's own domain", record: cafe, line: "<p>bookings@harbourcafe.pt</p>", found: [["email", "bookings@harbourcafe.pt"]] },
  { name: "the website with another scheme and no slash", record: cafe, line: '<a href="http://harbourcafe.pt">site</a>', found: [] },
  { name: "a page of the business's own site", record: cafe, line: '<a href="https://harbourcafe.pt/menu">menu</a>', found: [] },
  { name: "the record's social link without www", record: cafe, line: '<a href="https://instagram.com/harbourcafe/">ig</a>', found: [] },
  { name: "an invented social link", record: cafe, line: '<a href="https://facebook.com/harbourcafe">fb</a>', found: [["address", "https://facebook.com/harbourcafe"]] },
  { name: "the record's rating", record: cafe, line: "<span>4.6 ★ from 128 reviews</span>", found: [] },
  { name: "a better rating than the record's", record: cafe, line: "<span>4.9 ★</span>", found: [["rating", "4.9 ★"]] },
  { name: "an inflated review count", record: cafe, line: "<span>Over 500+ reviews</span>", found: [["reviews", "500+ reviews"]] },
  { name: "the record's hours in another notation", record: cafe, line: "<li>Mon 8:00 - 18:00, Sat 9am-1pm</li>", found: [] },
  { name: "made-up hours when the record has none", record: noHours, line: "<li>Mon–Fri 8–18</li>", found: [["hours", "8–18"]] },
  { name: "clock times without day names are hours too", record: noHours, line: "<p>Open 09:00-17:00</p>", found: [["hours", "09:00-17:00"]] },
  { name: "made-up hours in am and pm", record: noHours, line: "<p>Open 9am-5pm daily</p>", found: [["hours", "9am-5pm"]] },
  { name: "a bare range without days is not hours", record: noHours, line: "<p>Classes for ages 8–18</p>", found: [] },
  { name: "the record's phone written with a country code", record: noHours, line: "<p>+1 212 555 0199</p>", found: [] },
  { name: "the shop's WhatsApp link", record: shop, line: 'const link = "https://wa.me/21620123456?text=Hi";', found: [] },
  { name: "a WhatsApp link to another number", record: shop, line: 'href="https://wa.me/21699999999"', found: [["address", "https://wa.me/21699999999"]] },
  { name: "a placeholder in a comment", record: cafe, line: "// see https://example.com and call 555-123-4567 for help", found: [] },
  { name: "a placeholder in a block comment", record: cafe, line: "/* contact: someone@fake-domain.com */", found: [] },
  { name: "technical addresses", record: cafe, line: '<svg xmlns="http://www.w3.org/2000/svg"><path d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10"/></svg>', found: [] },
  { name: "years and prices are not phones", record: cafe, line: "<p>Since 2009–2024, from €1,250.00, lat 38.7139092</p>", found: [] },
];

describe("checkFacts", () => {
  it.each(cases)("$name", ({ record, line, found }) => {
    const warnings = checkFacts({ "src/components/Contact.jsx": `export default () => (\n${line}\n);\n` }, record);
    expect(warnings.map((warning) => [warning.kind, warning.text])).toEqual(found);
    for (const warning of warnings) expect(warning).toMatchObject({ file: "src/components/Contact.jsx", line: 2 });
  });

  it("reads index.html and src only", () => {
    const files = {
      "index.html": "<title>call 555 123 4567</title>",
      "README.md": "call 555 123 4567",
      "public/uploads/notes.txt": "call 555 123 4567",
      "src/data.json": '{"phone": "555 123 4567"}',
    };
    expect(checkFacts(files, cafe).map((warning) => warning.file)).toEqual(["index.html", "src/data.json"]);
  });

  it("keeps line numbers right after a multi-line comment", () => {
    const text = "/*\n * placeholder: 555 123 4567\n */\n<p>555 765 4321</p>\n";
    expect(checkFacts({ "src/App.jsx": text }, cafe)).toEqual([{ file: "src/App.jsx", line: 4, text: "555 765 4321", kind: "phone" }]);
  });

  // Corvane's head region carries the live address, which the record does
  // not hold; a warning on it would send the AI to edit what it must not.
  it("passes over Corvane's own region of index.html and keeps the lines after it", () => {
    const page = [
      "<html><head>",
      "    <!-- corvane:site-facts:begin (written by Corvane from the business record; edits here are replaced) -->",
      '    <link rel="canonical" href="https://harbour-cafe.vercel.app/" />',
      '    <script type="application/ld+json">{ "telephone": "+351 912 345 678", "sameAs": ["https://harbour-cafe.vercel.app/"] }</script>',
      "    <!-- corvane:site-facts:end -->",
      "</head><body><p>Call 555 765 4321</p></body></html>",
    ].join("\n");
    expect(checkFacts({ "index.html": page }, cafe)).toEqual([{ file: "index.html", line: 6, text: "555 765 4321", kind: "phone" }]);
    // Without its end marker the region ends at its own comment; the page after it is read.
    const unclosed = page.replace("    <!-- corvane:site-facts:end -->", "");
    expect(checkFacts({ "index.html": unclosed }, cafe).map((warning) => warning.text)).toEqual([
      "https://harbour-cafe.vercel.app/",
      "https://harbour-cafe.vercel.app/",
      "555 765 4321",
    ]);
  });
});
