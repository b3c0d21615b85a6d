import { describe, expect, it } from "vitest";
import type { AnyBusinessRecord, BusinessRecord, SiteKind } from "./records";
import { bakery, shop, videoEditor } from "../../../test/records";
import {
  buildGenerationPrompt,
  generationFileGroups,
  resolveSiteKind,
  siteBrief,
  styleRecord,
} from "./prompts";

const linesOf = (text: string) => text.split("\n");

/** The lines of a prompt between a heading line and the next empty line. */
function blockAfter(prompt: string, heading: string): string[] {
  const lines = linesOf(prompt);
  const start = lines.indexOf(heading);
  expect(start, `heading ${heading}`).toBeGreaterThanOrEqual(0);
  const end = lines.indexOf("", start);
  return lines.slice(start + 1, end === -1 ? undefined : end);
}

describe("whole prompts", () => {
  // The files were read line by line against the product's wording once;
  // any change to a fixed text shows up as a difference here.
  it.each([
    { name: "local-business", business: bakery as AnyBusinessRecord, style: "rustic", typescript: false, instructions: "" },
    { name: "ecommerce", business: shop, style: "luxury", typescript: true, instructions: "  Use a dark theme.\nMake the cups large.  " },
    { name: "video-editor", business: videoEditor, style: "nonsense", typescript: false, instructions: "" },
  ])("the $name prompt", async ({ name, business, style, typescript, instructions }) => {
    const prompt = buildGenerationPrompt({ business, style, userInstructions: instructions, typescript });
    await expect(prompt).toMatchFileSnapshot(`./__snapshots__/prompt-${name}.txt`);
  });
});

describe("kinds", () => {
  it.each([
    { name: "a requested kind wins", record: { kind: "ecommerce" }, requested: "web-developer", kind: "web-developer" },
    { name: "an unknown requested kind falls to the record's", record: { kind: "video-editor" }, requested: "blog", kind: "video-editor" },
    { name: "an unknown kind on a record without one", record: {}, requested: "blog", kind: "local-business" },
    { name: "no kind at all", record: {}, requested: undefined, kind: "local-business" },
  ])("$name", ({ record, requested, kind }) => {
    expect(resolveSiteKind(record, requested)).toBe(kind);
  });

  it("builds a local-business prompt for an unknown requested kind on a record without a kind", () => {
    const prompt = buildGenerationPrompt({ business: bakery, typescript: false, kind: "blog" });
    expect(prompt.startsWith("You are an expert frontend developer and web designer building production-quality marketing sites")).toBe(true);
    expect(prompt).toContain("- src/components/Location.jsx");
  });

  it("a video editor's record gives the showreel section, component, fact line and the two extra rules", () => {
    const prompt = buildGenerationPrompt({ business: videoEditor, typescript: false });
    expect(prompt).toContain("building a production-quality personal portfolio for a real video editor.");
    const sections = blockAfter(prompt, "(in this order, all of them)");
    expect(sections[2]).toMatch(/^- Showreel — the showreel link, given its own large block directly under the hero/);
    expect(sections[1]).toMatch(/^- Hero — /);
    const files = blockAfter(prompt, "The project must contain at least:");
    expect(files.slice(4, 7)).toEqual(["- src/components/Navbar.jsx", "- src/components/Hero.jsx", "- src/components/Showreel.jsx"]);
    expect(prompt).toContain("\nShowreel: https://vimeo.com/sam/reel\n");
    const rules = blockAfter(prompt, "CONTENT RULES — ABSOLUTELY CRITICAL");
    expect(rules).toHaveLength(9 + 9 + 2);
    expect(rules[18]).toMatch(/^- Describe each project only as far as the data block describes it\./);
    expect(rules[19]).toMatch(/^- A project's picture is its poster frame\./);
  });

  it.each([
    { kind: "local-business", typescript: false, groups: 11 },
    { kind: "ecommerce", typescript: true, groups: 10 },
    { kind: "portfolio", typescript: false, groups: 12 },
    { kind: "graphic-designer", typescript: false, groups: 12 },
    { kind: "web-developer", typescript: true, groups: 12 },
    { kind: "video-editor", typescript: false, groups: 13 },
  ] as Array<{ kind: SiteKind; typescript: boolean; groups: number }>)(
    "$kind has $groups file groups",
    ({ kind, typescript, groups }) => {
      const list = generationFileGroups(typescript, kind);
      const ext = typescript ? "tsx" : "jsx";
      expect(list).toHaveLength(groups);
      expect(list.slice(0, 3)).toEqual([["index.html"], ["src/index.css"], [`src/main.${ext}`, `src/App.${ext}`]]);
      expect(list.slice(3).every((group) => group.length === 1 && group[0]?.startsWith("src/components/"))).toBe(true);
      // The groups are the brief's files, in the same order.
      const brief = siteBrief(kind, { name: "x", kind } as AnyBusinessRecord);
      expect(list.flat()).toEqual(brief.files.map((file) => file.replace("{ext}", ext)));
    },
  );
});

describe("fact blocks", () => {
  it("a local business without WhatsApp gets no WhatsApp line, but still the NOT PROVIDED phone line", () => {
    const facts = linesOf(siteBrief("local-business", bakery).dataBlock);
    expect(facts.some((line) => line.includes("WhatsApp"))).toBe(false);
    expect(facts).toContain("Phone: NOT PROVIDED — this must be omitted from the page");
    const withNumber = siteBrief("local-business", { ...bakery, whatsapp: " 351912345678 " } as BusinessRecord).dataBlock;
    expect(linesOf(withNumber)[6]).toBe(
      "WhatsApp number (digits only, with country code, no +, no spaces — use exactly as given): 351912345678",
    );
  });

  it.each([
    { name: "a rating of 0 prints as 0", line: "Rating: 0" },
    { name: "review count", line: "Review count: 12 reviews" },
    { name: "coordinates", line: "Coordinates: 38.71, -9.14" },
    { name: "only social links with a value", line: "Social media:\n  - instagram: https://instagram.com/crumb\nOpening hours:" },
    { name: "only hours with a value", line: "Opening hours:\n  - Monday: 8:00–18:00\nImages" },
    { name: "missing email", line: "Email: NOT PROVIDED — this must be omitted from the page" },
  ])("local business: $name", ({ line }) => {
    expect(siteBrief("local-business", bakery).dataBlock).toContain(line);
  });

  it.each([
    {
      name: "local business: http(s) pictures only, the first 12",
      kind: "local-business" as SiteKind,
      record: bakery as AnyBusinessRecord,
      heading: "Images (use these exact URLs, hotlink them, do not download or replace them):",
      first: "https://img.example/1.jpg",
      last: "https://img.example/more-10.jpg",
    },
    {
      name: "shop: site-relative pictures only",
      kind: "ecommerce" as SiteKind,
      record: shop,
      heading: "Shop pictures (site-relative URLs, already in the project, use exactly as written):",
      first: "/uploads/hero-1.jpg",
      last: "/uploads/hero-2.jpg",
    },
  ])("$name", ({ kind, record, heading, first, last }) => {
    const lines = linesOf(siteBrief(kind, record).dataBlock);
    const start = lines.indexOf(heading);
    const listed = [];
    for (let i = start + 1; lines[i]?.startsWith("  - "); i += 1) listed.push((lines[i] as string).slice(4));
    expect(listed[0]).toBe(first);
    expect(listed.at(-1)).toBe(last);
    expect(listed.length).toBeLessThanOrEqual(12);
    expect(listed.every((url) => (kind === "local-business" ? /^https?:/i.test(url) : url.startsWith("/")))).toBe(true);
    if (kind === "local-business") expect(listed).toContain("HTTPS://IMG.EXAMPLE/2.JPG");
  });

  it("lists shop products with the shop's currency, the product's own, and the NOT PROVIDED lines", () => {
    const products = linesOf(siteBrief("ecommerce", shop).dataBlock);
    const start = products.indexOf("Products (3, in this order):");
    expect(products.slice(start)).toEqual([
      "Products (3, in this order):",
      "  1. Name: Cup",
      "     Price: 1200 TND",
      "     Description: A cup.",
      "     Image: /uploads/product-1.jpg",
      "  2. Name: Bowl",
      "     Price: 30 EUR",
      "     Description: NOT PROVIDED — write no description",
      "     Image: NOT PROVIDED — render a neutral tile, not an <img>",
      "  3. Name: Vase",
      "     Price: NOT PROVIDED — show no price for this product, and no order button either",
      "     Description: NOT PROVIDED — write no description",
      "     Image: NOT PROVIDED — render a neutral tile, not an <img>",
    ]);
    expect(products[start - 1]).toBe("");
  });

  it("a price without any currency has no trailing blank", () => {
    const block = siteBrief("ecommerce", { kind: "ecommerce", name: "S", products: [{ name: "P", price: 5 }] }).dataBlock;
    expect(block).toContain("\n     Price: 5\n");
  });

  it.each([
    { name: "no products", record: { kind: "ecommerce", name: "S" }, kind: "ecommerce", lines: ["Products: NONE PROVIDED — this must be omitted from the page entirely.", "Do not invent a catalogue. A page with no products and no ordering is still the correct page to build."] },
    { name: "no works", record: { kind: "portfolio", name: "P" }, kind: "portfolio", lines: ["Work: NONE PROVIDED — this must be omitted from the page entirely.", "Do not invent projects, clients or case studies. A page that is only a biography is still the correct page to build."] },
    { name: "no shop pictures", record: { kind: "ecommerce", name: "S", images: ["https://x/1.jpg"] }, kind: "ecommerce", lines: ["Shop pictures: NONE PROVIDED — omit the Gallery section entirely"] },
    { name: "no portfolio pictures", record: { kind: "portfolio", name: "P" }, kind: "portfolio", lines: ["Pictures: NONE PROVIDED — omit the Gallery section entirely, and render no portrait"] },
    { name: "no shop logo", record: { kind: "ecommerce", name: "S", logo: " " }, kind: "ecommerce", lines: ["Logo: NOT PROVIDED — render the shop name as text instead of an image"] },
    { name: "no portfolio logo", record: { kind: "portfolio", name: "P" }, kind: "portfolio", lines: ["Logo: NOT PROVIDED — render the person's name as text instead of an image"] },
    { name: "no profile links", record: { kind: "web-developer", name: "P", socialLinks: { behance: "https://b" } }, kind: "web-developer", lines: ["Profile links: NOT PROVIDED — omit all profile icons and links"] },
    { name: "no local images", record: { name: "B", images: ["/uploads/x.jpg"] }, kind: "local-business", lines: ["Images: NOT PROVIDED — do not use stock photos, placeholders or invented URLs"] },
    { name: "no social links", record: { name: "B" }, kind: "local-business", lines: ["Social media: NOT PROVIDED — omit all social icons and links", "Opening hours: NOT PROVIDED — omit any opening hours section"] },
  ])("$name", ({ record, kind, lines }) => {
    const block = siteBrief(kind as SiteKind, record as AnyBusinessRecord).dataBlock;
    expect(block).toContain(lines.join("\n"));
  });

  it("writes a portfolio's works, links in the craft's order, and list facts", () => {
    const block = linesOf(siteBrief("video-editor", videoEditor).dataBlock);
    expect(block).toContain("Skills and tools: Premiere, DaVinci Resolve");
    expect(block).toContain("Clients: NOT PROVIDED — this must be omitted from the page");
    // The video editor's links are youtube, vimeo, instagram, linkedin: Behance is not one of them.
    expect(block.slice(block.indexOf("Profile links:"), block.indexOf("Profile links:") + 2)).toEqual([
      "Profile links:",
      "  - Vimeo: https://vimeo.com/sam",
    ]);
    const works = block.slice(block.indexOf("Work (2, in this order):"));
    expect(works).toEqual([
      "Work (2, in this order):",
      "  1. Title: River",
      "     What it was: Editor",
      "     Year: 2024",
      "     Description: NOT PROVIDED — write no description",
      '     Link to the work: https://vimeo.com/1 (when present, the card\'s button reads "Watch")',
      "     Picture: NOT PROVIDED — render a neutral tile, not an <img>",
      "     Tags: doc, short",
      "  2. Title: Harbour",
      "     What it was: NOT PROVIDED — write no role or category line",
      "     Year: NOT PROVIDED — show no year at all",
      "     Description: NOT PROVIDED — write no description",
      '     Link to the work: NOT PROVIDED — render no link, no button and no placeholder on this card (when present, the card\'s button reads "Watch")',
      "     Picture: NOT PROVIDED — render a neutral tile, not an <img>",
      "     Tags: NOT PROVIDED — render no tag row",
    ]);
  });

  it("only the video editor's fact block has a Showreel line", () => {
    expect(siteBrief("graphic-designer", { ...videoEditor, kind: "graphic-designer" }).dataBlock).not.toContain("Showreel");
  });
});

describe("prompt blocks", () => {
  it.each([
    { name: "empty", instructions: "   ", tail: [""] },
    { name: "one line", instructions: " Blue please ", tail: ["ADDITIONAL USER REQUIREMENTS:", "- Blue please"] },
    { name: "several lines", instructions: "Blue\nBig hero\n- already dashed", tail: ["ADDITIONAL USER REQUIREMENTS:", "- Blue", "Big hero", "- already dashed"] },
    { name: "starting with a dash", instructions: "-no dash added", tail: ["ADDITIONAL USER REQUIREMENTS:", "-no dash added"] },
  ])("user instructions: $name", ({ instructions, tail }) => {
    const lines = linesOf(buildGenerationPrompt({ business: bakery, typescript: false, userInstructions: instructions }));
    const output = lines.indexOf("OUTPUT FORMAT");
    const lastRule = lines.findIndex((line) => line.startsWith("- If the data block gives neither a WhatsApp number"));
    expect(lines.slice(lastRule + 1, output)).toEqual([...tail, ""]);
  });

  it("with requiredFiles the 'must contain' list is absent, and earlier files are named", () => {
    const prompt = buildGenerationPrompt({
      business: bakery,
      typescript: true,
      requiredFiles: ["src/main.tsx", "src/App.tsx"],
      existingFiles: ["index.html", "src/index.css"],
    });
    expect(prompt).not.toContain("The project must contain at least:");
    const lines = linesOf(prompt);
    const start = lines.indexOf("Return ONLY these files, in this order. Do not add any other file, and do not repeat any file listed as already produced.");
    expect(lines.slice(start - 2, start + 9)).toEqual([
      "OUTPUT FORMAT",
      'Return a single JSON object with a "files" array. Every element must have exactly two keys: "path" and "content".',
      "Return ONLY these files, in this order. Do not add any other file, and do not repeat any file listed as already produced.",
      "",
      "- src/main.tsx",
      "- src/App.tsx",
      "",
      "Already produced in earlier steps (import them, do not redefine them): index.html, src/index.css",
      "",
      "",
      "{",
    ]);
  });

  it.each([undefined, null, "unknown", "MODERN"])("style %s gives the Modern direction and palette", (style) => {
    const prompt = buildGenerationPrompt({ business: bakery, typescript: false, style });
    expect(prompt).toContain(`- Visual style: Modern — ${styleRecord("modern").direction}`);
    expect(prompt).toContain("- Suggested palette: near-black / white / electric blue");
  });
});
