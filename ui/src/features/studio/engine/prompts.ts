// The prompts that ask the AI service for a new website project. Every
// function here is pure: it builds text from its inputs and touches nothing
// else. The fixed texts are the product's own wording and are used exactly as
// written, because the AI's behaviour was tuned against them.

import { resolveSiteKind, type AnyBusinessRecord, type PortfolioKind, type SiteKind } from "./records";

export { resolveSiteKind } from "./records";

// ---------------------------------------------------------------------------
// Styles

export const STYLE_KEYS = ["modern", "elegant", "vibrant", "minimal", "rustic", "luxury"] as const;
export type StyleKey = (typeof STYLE_KEYS)[number];

export interface StyleRecord {
  key: StyleKey;
  label: string;
  description: string;
  direction: string;
  palette: string;
}

export const STYLES: readonly StyleRecord[] = [
  {
    key: "modern",
    label: "Modern",
    description: "Clean lines, generous whitespace, confident type scale.",
    direction:
      "Modern and contemporary. Neutral palette with a single strong accent colour, large type scale, generous whitespace, subtle glassy surfaces, soft shadows.",
    palette: "near-black / white / electric blue",
  },
  {
    key: "elegant",
    label: "Elegant",
    description: "Editorial serif type, restrained colour, premium feel.",
    direction:
      "Elegant and editorial. Serif display headings, warm off-white background, muted gold or bronze accent, fine hairline borders, high-contrast imagery treatment.",
    palette: "ivory / charcoal / muted gold",
  },
  {
    key: "vibrant",
    label: "Vibrant",
    description: "Bold colour, playful shapes, energetic call to action.",
    direction:
      "Vibrant and energetic. Saturated accent colours, bold geometric shapes, rounded corners, lively gradients used sparingly, oversized headings.",
    palette: "coral / teal / warm yellow",
  },
  {
    key: "minimal",
    label: "Minimal",
    description: "Monochrome, typographic, quiet and fast.",
    direction:
      "Minimal and typographic. Monochrome palette, one accent, strong grid, no decorative gradients, maximum legibility, fast-loading CSS only.",
    palette: "white / near-black / single grey accent",
  },
  {
    key: "rustic",
    label: "Rustic",
    description: "Warm textures, hand-crafted character, local charm.",
    direction:
      "Rustic and hand-crafted. Warm earth tones, textured backgrounds, serif headings, organic shapes, hand-lettered accents, artisanal atmosphere.",
    palette: "terracotta / olive / cream",
  },
  {
    key: "luxury",
    label: "Luxury",
    description: "Dark, high-contrast, precise and premium.",
    direction:
      "Luxury and premium. Dark background with metallic accents, high-contrast photography, fine tracking-wide uppercase labels, slow fade transitions.",
    palette: "midnight / champagne gold / white",
  },
];

/** The style record of a key; an unknown or missing key means Modern. */
export function styleRecord(key: string | null | undefined): StyleRecord {
  return STYLES.find((style) => style.key === key) ?? (STYLES[0] as StyleRecord);
}

// ---------------------------------------------------------------------------
// Crafts and profile links

export const PROFILE_LINK_KEYS = ["behance", "dribbble", "instagram", "linkedin", "youtube", "vimeo", "github"] as const;
export type ProfileLinkKey = (typeof PROFILE_LINK_KEYS)[number];

export const PROFILE_LINK_LABELS: Readonly<Record<ProfileLinkKey, string>> = {
  behance: "Behance",
  dribbble: "Dribbble",
  instagram: "Instagram",
  linkedin: "LinkedIn",
  youtube: "YouTube",
  vimeo: "Vimeo",
  github: "GitHub",
};

/** The parts of a craft that the prompts read; the builder form adds its own. */
export interface Craft {
  craft: string;
  linkVerb: string;
  showreel: boolean;
  links: readonly ProfileLinkKey[];
  heroSections: readonly string[];
  heroComponents: readonly string[];
  extraRules: readonly string[];
}

export const CRAFTS: Readonly<Record<PortfolioKind, Craft>> = {
  portfolio: {
    craft: "freelance creative professional",
    linkVerb: "View project",
    showreel: false,
    links: ["behance", "dribbble", "instagram", "linkedin"],
    heroSections: [],
    heroComponents: [],
    extraRules: [
      "Present each project card the same way. A visitor comparing six pieces of work cannot compare six different layouts.",
    ],
  },
  "video-editor": {
    craft: "video editor",
    linkVerb: "Watch",
    showreel: true,
    links: ["youtube", "vimeo", "instagram", "linkedin"],
    heroSections: [
      'Showreel — the showreel link, given its own large block directly under the hero and a button labelled "Watch the showreel", omitted entirely when no showreel link was given',
    ],
    heroComponents: ["Showreel"],
    extraRules: [
      "Describe each project only as far as the data block describes it. Never name a software package, a camera, a codec, a festival or a collaborator that is not listed.",
      "A project's picture is its poster frame. Show it whole and do not crop it, and never write the video title over it as if it were a title card.",
    ],
  },
  "graphic-designer": {
    craft: "graphic designer",
    linkVerb: "View project",
    showreel: false,
    links: ["behance", "dribbble", "instagram", "linkedin"],
    heroSections: [],
    heroComponents: [],
    extraRules: [
      "Show the work as an even grid of equal-sized tiles. A project picture that is a logo, a wordmark or any flat mark must be shown whole with `object-contain`, never cropped with `object-cover`.",
      "Give each tile room to breathe. Design work that is shrunk into a row of small squares is a portfolio that shows nothing.",
    ],
  },
  "web-developer": {
    craft: "web developer",
    linkVerb: "Visit site",
    showreel: false,
    links: ["github", "linkedin", "instagram"],
    heroSections: [],
    heroComponents: [],
    extraRules: [
      "Put the stack each project was built with in that project's tags. Never name a framework, a service, a performance figure or a client outcome that the data block does not give.",
      "Where a project link is given, make the card's action the site itself: a live URL is the strongest proof a developer can put in front of anyone.",
    ],
  },
};

// ---------------------------------------------------------------------------
// Fixed lists

/** The public WhatsApp click-to-chat address, to which the number is appended. */
export const WHATSAPP_CHAT_ADDRESS = "https://wa.me/";

/** Files that come from the project template and that the AI must never write. */
export const TEMPLATE_FILES = ["package.json", "vite.config.js", "postcss.config.js", "tailwind.config.js"] as const;

export function componentsOf(kind: SiteKind): string[] {
  if (kind === "local-business") return ["Navbar", "Hero", "About", "Services", "Gallery", "Location", "Contact", "Footer"];
  if (kind === "ecommerce") return ["Navbar", "Hero", "Products", "About", "Gallery", "Contact", "Footer"];
  return ["Navbar", "Hero", ...CRAFTS[kind].heroComponents, "Work", "About", "Skills", "Services", "Gallery", "Contact", "Footer"];
}

const OPENINGS = {
  local: [
    "You are an expert frontend developer and web designer building production-quality marketing sites for real local businesses.",
    "Generate a complete, standalone, production-quality landing page for the business described below.",
  ],
  shop: [
    "You are an expert frontend developer and web designer building production-quality online shop pages for real small businesses.",
    "Generate a complete, standalone, production-quality landing page for the shop described below. It is a single-page shop front: products, prices and pictures, with ordering handed off to WhatsApp. It has no checkout, no cart and no backend of any kind.",
  ],
  portfolio: (craft: string) => [
    `You are an expert frontend developer and web designer building a production-quality personal portfolio for a real ${craft}.`,
    "Generate a complete, standalone, production-quality single-page portfolio for the person described below. It exists to show one person's work and to lead a client or employer to the contact links. It has no backend, no CMS and no form submissions.",
  ],
};

const LOCAL_SECTIONS = [
  "Navbar — sticky, with the business name as the wordmark and a call-to-action button",
  "Hero — headline, supporting sentence, primary call to action, and the real business photo when one is available",
  "About — two or three short paragraphs describing the business in general terms only",
  "Services — a grid of 4 to 6 service cards derived from the category",
  "Gallery — responsive image grid, gracefully degrading when no images are available",
  "Location — address plus an embedded map only when real coordinates are provided",
  "Contact — a WhatsApp button as the primary way to reach the business, plus any real phone, address and social links, each shown only when the data exists",
  "Footer — business name, real contact details, and a copyright line using the current year",
];

const SHOP_SECTIONS = [
  "Navbar — sticky, with the shop logo as the wordmark, anchor links to the sections, and an order call-to-action",
  'Hero — the shop name, its tagline, one hero picture, and an "Shop the collection" button that scrolls to the products',
  "Products — a responsive grid of one card per product listed below, each showing its picture, name, price and an order button",
  `Product card order button — an \`<a>\` whose href is a \`${WHATSAPP_CHAT_ADDRESS}<WhatsApp number>?text=<prefilled order message>\` link naming that product and its price. It must open in a new tab with \`target="_blank" rel="noopener noreferrer"\`. Build it by string concatenation from the number in the data block — never as a literal link — and use \`encodeURIComponent\` on the message text`,
  "About — the shop's story, from the text in the data block",
  "Gallery — a responsive grid of the shop pictures, using only the URLs in the data block, and hiding itself when there are none",
  "Highlights — a short list of what makes the shop worth buying from, only when highlights were given",
  "Contact — the WhatsApp number, any real phone, email, address and social links, each shown only when the data exists",
  "Footer — shop name, contact details, and a copyright line using the current year",
];

const PORTFOLIO_OPENING_SECTIONS = [
  "Navbar — sticky, with the person's name as the wordmark, anchor links to the sections, and a contact call to action",
  "Hero — the name, the headline, the portrait when one was given, the availability line when one was given, and one primary call to action",
];

const PORTFOLIO_CLOSING_SECTIONS = [
  "Work — one card per project listed below, in the same order, showing the thumbnail, the title, what it was, the year, the description, the tags, and a link to the project itself",
  "About — the biography, as it was written, in the person's own words, followed by the clients listed as plain text when any were given",
  "Skills — the tools and techniques listed, as a compact list or tag row, omitted entirely when none were given",
  "Services — what the person offers, one per line, omitted entirely when none were given",
  "Gallery — the extra pictures, using only the URLs in the data block, hiding itself when there are none",
  "Contact — email, phone, location, the CV link and the real profile links above, each shown only when the data exists",
  "Footer — the name, the real contact details, and a copyright line using the current year",
];

export const TECHNICAL_REQUIREMENTS = [
  "Use Vite with React and plain JSX (no TypeScript) unless told otherwise",
  "Use Tailwind CSS for all styling; no CSS-in-JS and no custom component library",
  "No backend, no database, no authentication, no API keys, no environment variables",
  "Only use packages that exist on the public npm registry and install with `npm install`",
  "Keep the dependency list to react, react-dom, vite, @vitejs/plugin-react and tailwindcss",
  "Components must be reusable and self-contained; no props drilling deeper than one level",
  "Use semantic HTML: header, nav, main, section, footer, h1-h3 hierarchy",
  "Every image needs a meaningful alt attribute; every icon-only control needs aria-label",
  "Include hover and focus-visible states, and a visible keyboard focus ring",
  "Respect prefers-reduced-motion in the CSS",
  "The page must be responsive and mobile-first from 320px upwards",
  'No TODO comments, no placeholder text like "Lorem ipsum", no dead code',
];

export const COMMON_CONTENT_RULES = [
  "Never invent a phone number. If no phone is given above, omit every phone element.",
  "Never invent an address. If no address is given above, omit the address and the map.",
  'Never invent a rating or a review count. If none is given above, omit the rating entirely — do not write "rated 5 stars" or similar.',
  "Never invent opening hours, prices, discounts, licences, team members, founding years or awards.",
  "Never invent URLs. Link only the exact website, CV and profile URLs listed above, and only when they are present.",
  "A URL listed under Social media or Profile links is that business's or that person's own page on someone else's platform. Link to it as a social or profile link — never present it as their website, and never write copy that treats it as a competitor to beat.",
  "Never invent a Google Maps embed, coordinates, or reviews. Use the coordinates only if they are provided.",
  "You MAY write marketing copy, taglines and descriptions based on the category. Keep them generic and free of specific claims.",
  "If a piece of information is missing, the correct behaviour is to omit that element from the page entirely.",
];

const LOCAL_RULES = [
  'There is no backend and no form submission possible on this page. Never build a form — no contact form, no "send a message" form, no reservation or booking form, and no newsletter signup.',
  `The only reservation and contact button is a WhatsApp button: an \`<a>\` whose href is a \`${WHATSAPP_CHAT_ADDRESS}<number>?text=<short prefilled message>\` link built by string concatenation from the number in the data block — the WhatsApp number when one is given, otherwise the phone (digits only, with country code, no +, no spaces) — opening in a new tab with \`target="_blank" rel="noopener noreferrer"\`, with \`encodeURIComponent\` applied to the message text`,
  'If the data block gives neither a WhatsApp number nor a phone number, no WhatsApp button may be rendered at all — not a mailto, not a form, not a disabled button with "coming soon".',
];

const SHOP_RULES = [
  "Show exactly the products listed below — one card each, in the same order. Do not add products, do not invent a price for one, and do not describe a product using details of a different one.",
  "There is no checkout and no payment on this page. The only ordering mechanism is the WhatsApp link described in the sections above.",
  'If no WhatsApp number is given, no order button may be rendered at all — not a mailto, not a form, not a disabled button with "coming soon".',
  "A product's picture is given as a site-relative URL such as `/uploads/product-1.jpg`. Use it exactly as written. These files are already in the project; never import an image from a folder, never write an image file, and never use a stock photo or a placeholder URL.",
  "If a product has no picture, render a neutral coloured tile in place of the `<img>` — do not point at a URL that does not exist.",
  "Format every price with `toLocaleString` or `Intl.NumberFormat` using the currency from the data block, so 1200 renders as 1,200 rather than 1200.",
  'Product names, prices and descriptions are facts. Do not rewrite them into superlatives, do not claim a product is "bestselling", "handmade" or "premium" unless the data says so, and do not invent stock levels, delivery times or discounts.',
];

const PORTFOLIO_RULES = [
  "Show exactly the projects listed below — one card each, in the same order. Never invent a project, a client, a year, an award or a job, and never describe one project using another project's details.",
  "Do not build a video player and never write an `<iframe>`. A link to a YouTube, Vimeo or any other page is what was asked for, and an embed guessed at from the URL is a broken black rectangle.",
  'Every project link is an external URL from the data block. Put it in an `href` literally and open it in a new tab with `target="_blank" rel="noopener noreferrer"`. Never wrap a URL in Markdown link syntax.',
  "A project's picture is a site-relative URL such as `/uploads/work-1.jpg`. Use it exactly as written. These files are already in the project: never import an image from a folder, never write an image file, and never substitute a stock photo or a placeholder URL.",
  "If a project has no picture, render a neutral coloured tile in place of the `<img>`. If it has no link, render no link at all. Never guess where it was published.",
  "Clients are names, given as plain text. Render them as text and link them to nothing — no logo was supplied and there is none to fetch.",
  "The biography is the person's own. Keep it in their voice; do not rewrite it into third-person marketing copy, and do not add a qualification, a client or a year that is not in it.",
  "Availability is a sentence the person wrote. Present it as given — never turn it into a booking form, a calendar, a price list or a checkout.",
  "The page exists to lead somewhere. Every project card, the navbar and the footer should make getting in touch the obvious next step.",
];

/** Appended to the second and later requests for a file group. */
export const GROUP_RETRY_NOTE =
  "Your previous reply for these files did not survive: it was cut off before it finished, or it came back as a description of the work instead of the JSON. Keep every file's contents compact and self-contained so the whole reply arrives in one piece, and return only the JSON object.";

/** Appended to a request for one missing file. */
export const SINGLE_FILE_NOTE =
  "Your earlier reply for this file did not survive: it was either cut off before it finished, or it came back as a description of the work instead of the JSON. This request is for exactly one file. Keep it compact and self-contained so it fits in a single reply, and return only the JSON object.";

// ---------------------------------------------------------------------------
// Fact blocks

// Records are read loosely: a record of one kind may be handed to the block
// of another (a portfolio regenerated as a shop), and stored records may come
// from older versions, so every member is checked before use.
type Loose = Readonly<Record<string, unknown>>;

const NOT_PROVIDED = "NOT PROVIDED — this must be omitted from the page";

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === "string" && value.trim() === "");
}

/** "{Label}: {value}", or the NOT PROVIDED line when the value is missing or empty. */
export function factLine(label: string, value: unknown): string {
  return isMissing(value) ? `${label}: ${NOT_PROVIDED}` : `${label}: ${String(value)}`;
}

/** A heading, a colon, and one line per item prefixed with "- " unless it already begins with "-". */
export function listedBlock(heading: string, items: readonly string[]): string[] {
  return [`${heading}:`, ...items.map((item) => (item.startsWith("-") ? item : `- ${item}`))];
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "";
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(text).filter((item) => item !== "") : [];
}

function entriesWithValue(value: unknown): Array<[string, string]> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return [];
  return Object.entries(value as Record<string, unknown>)
    .filter(([, item]) => text(item) !== "")
    .map(([key, item]) => [key, text(item)]);
}

function socialBlock(record: Loose): string[] {
  const links = entriesWithValue(record.socialLinks);
  if (links.length === 0) return ["Social media: NOT PROVIDED — omit all social icons and links"];
  return ["Social media:", ...links.map(([network, url]) => `  - ${network}: ${url}`)];
}

function logoLine(record: Loose, missing: string): string {
  const logo = text(record.logo);
  return logo === ""
    ? `Logo: NOT PROVIDED — ${missing}`
    : `Logo (use this exact site-relative URL as the navbar wordmark and nowhere else): ${logo}`;
}

function siteRelativeImages(record: Loose): string[] {
  return textList(record.images)
    .filter((url) => url.startsWith("/"))
    .slice(0, 12);
}

function localFacts(record: Loose): string[] {
  const lines = [
    factLine("Name", record.name),
    factLine("Category", record.category),
    factLine("Rating", record.rating),
    factLine("Review count", isMissing(record.reviewCount) ? undefined : `${String(record.reviewCount)} reviews`),
    factLine("Address", record.address),
    factLine("Phone", record.phone),
  ];
  const whatsapp = text(record.whatsapp);
  if (whatsapp !== "") {
    lines.push(`WhatsApp number (digits only, with country code, no +, no spaces — use exactly as given): ${whatsapp}`);
  }
  const hasCoordinates = !isMissing(record.latitude) && !isMissing(record.longitude);
  lines.push(
    factLine("Website", record.website),
    factLine("Email", record.email),
    factLine("Coordinates", hasCoordinates ? `${String(record.latitude)}, ${String(record.longitude)}` : undefined),
    ...socialBlock(record),
  );
  const hours = entriesWithValue(record.openingHours);
  if (hours.length === 0) lines.push("Opening hours: NOT PROVIDED — omit any opening hours section");
  else lines.push("Opening hours:", ...hours.map(([day, time]) => `  - ${day}: ${time}`));
  const images = textList(record.images)
    .filter((url) => /^https?:\/\//i.test(url))
    .slice(0, 12);
  if (images.length === 0) lines.push("Images: NOT PROVIDED — do not use stock photos, placeholders or invented URLs");
  else {
    lines.push(
      "Images (use these exact URLs, hotlink them, do not download or replace them):",
      ...images.map((url) => `  - ${url}`),
    );
  }
  return lines;
}

function productLines(record: Loose): string[] {
  const products = Array.isArray(record.products)
    ? record.products.filter((item): item is Loose => typeof item === "object" && item !== null)
    : [];
  if (products.length === 0) {
    return [
      "Products: NONE PROVIDED — this must be omitted from the page entirely.",
      "Do not invent a catalogue. A page with no products and no ordering is still the correct page to build.",
    ];
  }
  const lines = [`Products (${products.length}, in this order):`];
  products.forEach((product, index) => {
    lines.push(`  ${index + 1}. Name: ${text(product.name)}`);
    if (isMissing(product.price)) {
      lines.push("     Price: NOT PROVIDED — show no price for this product, and no order button either");
    } else {
      const currency = text(product.currency) || text(record.currency);
      lines.push(`     Price: ${String(product.price)} ${currency}`.trimEnd());
    }
    const description = text(product.description);
    lines.push(description === "" ? "     Description: NOT PROVIDED — write no description" : `     Description: ${description}`);
    const image = text(product.image);
    lines.push(image === "" ? "     Image: NOT PROVIDED — render a neutral tile, not an <img>" : `     Image: ${image}`);
  });
  return lines;
}

function shopFacts(record: Loose): string[] {
  const lines = [
    factLine("Shop name", record.name),
    factLine("Category", record.category),
    factLine("Tagline", record.tagline),
    factLine("Story", record.about),
    factLine("Highlights", record.highlights),
    factLine("Currency", record.currency),
    factLine("Delivery", record.shippingNote),
    factLine("WhatsApp number (digits only, with country code, no +, no spaces — use exactly as given)", record.whatsapp),
    factLine("Phone", record.phone),
    factLine("Email", record.email),
    factLine("Address", record.address),
    factLine("Website", record.website),
    ...socialBlock(record),
    logoLine(record, "render the shop name as text instead of an image"),
  ];
  const images = siteRelativeImages(record);
  if (images.length === 0) lines.push("Shop pictures: NONE PROVIDED — omit the Gallery section entirely");
  else {
    lines.push(
      "Shop pictures (site-relative URLs, already in the project, use exactly as written):",
      ...images.map((url) => `  - ${url}`),
    );
  }
  lines.push("", ...productLines(record));
  return lines;
}

function workValue(value: string, missing: string): string {
  return value === "" ? `NOT PROVIDED — ${missing}` : value;
}

function workLines(record: Loose, craft: Craft): string[] {
  const works = Array.isArray(record.works)
    ? record.works.filter((item): item is Loose => typeof item === "object" && item !== null)
    : [];
  if (works.length === 0) {
    return [
      "Work: NONE PROVIDED — this must be omitted from the page entirely.",
      "Do not invent projects, clients or case studies. A page that is only a biography is still the correct page to build.",
    ];
  }
  const lines = [`Work (${works.length}, in this order):`];
  works.forEach((work, index) => {
    const tags = textList(work.tags).join(", ");
    lines.push(
      `  ${index + 1}. Title: ${text(work.title)}`,
      `     What it was: ${workValue(text(work.role), "write no role or category line")}`,
      `     Year: ${workValue(text(work.year), "show no year at all")}`,
      `     Description: ${workValue(text(work.description), "write no description")}`,
      `     Link to the work: ${workValue(text(work.url), "render no link, no button and no placeholder on this card")} (when present, the card's button reads "${craft.linkVerb}")`,
      `     Picture: ${workValue(text(work.image), "render a neutral tile, not an <img>")}`,
      `     Tags: ${workValue(tags, "render no tag row")}`,
    );
  });
  return lines;
}

function portfolioFacts(record: Loose, craft: Craft): string[] {
  const joined = (value: unknown) => textList(value).join(", ");
  const lines = [
    factLine("Name", record.name),
    factLine("Headline", record.headline),
    factLine("Biography", record.about),
    factLine("Location", record.location),
    factLine("Availability", record.availability),
    factLine("Email", record.email),
    factLine("Phone", record.phone),
    factLine("Website", record.website),
    factLine("CV", record.cvUrl),
  ];
  if (craft.showreel) lines.push(factLine("Showreel", record.showreel));
  lines.push(
    factLine("Skills and tools", joined(record.skills)),
    factLine("Services offered", joined(record.services)),
    factLine("Clients", joined(record.clients)),
  );
  const social =
    typeof record.socialLinks === "object" && record.socialLinks !== null
      ? (record.socialLinks as Record<string, unknown>)
      : {};
  const links = craft.links
    .map((key) => [PROFILE_LINK_LABELS[key], text(social[key])] as const)
    .filter(([, url]) => url !== "");
  if (links.length === 0) lines.push("Profile links: NOT PROVIDED — omit all profile icons and links");
  else lines.push("Profile links:", ...links.map(([label, url]) => `  - ${label}: ${url}`));
  lines.push(logoLine(record, "render the person's name as text instead of an image"));
  const images = siteRelativeImages(record);
  if (images.length === 0) lines.push("Pictures: NONE PROVIDED — omit the Gallery section entirely, and render no portrait");
  else {
    lines.push(
      "Pictures (site-relative URLs, already in the project, use exactly as written; the first is the portrait in the hero, the rest are the gallery):",
      ...images.map((url) => `  - ${url}`),
    );
  }
  lines.push("", ...workLines(record, craft));
  return lines;
}

// ---------------------------------------------------------------------------
// Site brief

export interface SiteBrief {
  /** The two opening paragraphs, separated by an empty line. */
  opening: string;
  sections: string[];
  /** The files to write, with `{ext}` standing for tsx or jsx. */
  files: string[];
  /** The kind's own content rules (the common rules come first in a prompt). */
  rules: string[];
  /** The fact block. */
  dataBlock: string;
  /** The extra line of the "files you must not write" block; empty for a local business. */
  forbidden: string;
}

export function siteBrief(kind: SiteKind, business: AnyBusinessRecord): SiteBrief {
  const record = business as unknown as Loose;
  const files = [
    "index.html",
    "src/index.css",
    "src/main.{ext}",
    "src/App.{ext}",
    ...componentsOf(kind).map((component) => `src/components/${component}.{ext}`),
  ];
  if (kind === "local-business") {
    return {
      opening: OPENINGS.local.join("\n\n"),
      sections: [...LOCAL_SECTIONS],
      files,
      rules: [...LOCAL_RULES],
      dataBlock: localFacts(record).join("\n"),
      forbidden: "",
    };
  }
  if (kind === "ecommerce") {
    return {
      opening: OPENINGS.shop.join("\n\n"),
      sections: [...SHOP_SECTIONS],
      files,
      rules: [...SHOP_RULES],
      dataBlock: shopFacts(record).join("\n"),
      forbidden:
        "- public/** (the shop owner's own pictures are already there; reference them by URL, never write to them)",
    };
  }
  const craft = CRAFTS[kind];
  return {
    opening: OPENINGS.portfolio(craft.craft).join("\n\n"),
    sections: [...PORTFOLIO_OPENING_SECTIONS, ...craft.heroSections, ...PORTFOLIO_CLOSING_SECTIONS],
    files,
    rules: [...PORTFOLIO_RULES, ...craft.extraRules],
    dataBlock: portfolioFacts(record, craft).join("\n"),
    forbidden: "- public/** (the person's own pictures are already there; reference them by URL, never write to them)",
  };
}

// ---------------------------------------------------------------------------
// The generation prompt

export interface GenerationPromptInput {
  business: AnyBusinessRecord;
  style?: string | null | undefined;
  userInstructions?: string | null | undefined;
  typescript: boolean;
  kind?: string | null | undefined;
  requiredFiles?: readonly string[] | undefined;
  existingFiles?: readonly string[] | undefined;
}

const withExt = (path: string, ext: string) => path.replace("{ext}", ext);

export function buildGenerationPrompt(input: GenerationPromptInput): string {
  const kind = resolveSiteKind(input.business, input.kind);
  const style = styleRecord(input.style);
  const brief = siteBrief(kind, input.business);
  const ext = input.typescript ? "tsx" : "jsx";
  const instructions = (input.userInstructions ?? "").trim();
  const required = input.requiredFiles ?? [];
  const existing = input.existingFiles ?? [];

  const blocks: string[][] = [
    [brief.opening],
    [
      "INFORMATION",
      "(Everything in this block is verified source data. Treat it as the only source of truth for facts.)",
      "",
      brief.dataBlock,
    ],
    [
      "DESIGN DIRECTION",
      `- Visual style: ${style.label} — ${style.direction}`,
      `- Suggested palette: ${style.palette}`,
      "- Must feel like a real, professional website, not a template demo",
      "- Typography must be excellent: use a Google Font loaded in index.html, with a clear type scale",
      "- Strong visual hierarchy, high-quality spacing rhythm, and a confident hero section",
      "- Professional call to action that matches the type of site",
      "- Subtle, tasteful animation only — fade and slide transitions, nothing distracting",
      "- Fully responsive and mobile-first, verified from 320px to 1920px",
      "- Accessible: semantic landmarks, labelled controls, sufficient contrast, keyboard navigable",
    ],
    ["REQUIRED SECTIONS", "(in this order, all of them)", ...brief.sections.map((section) => `- ${section}`)],
    [
      "TECHNICAL REQUIREMENTS",
      ...TECHNICAL_REQUIREMENTS.map((requirement) => `- ${requirement}`),
      input.typescript
        ? "- Write all React components as TypeScript (.tsx) with light typing"
        : "- Write all React components as plain JSX (.jsx) with no type annotations",
      "- Tailwind is already configured and its dependencies are already installed. Write only `src/index.css` with `@tailwind base; @tailwind components; @tailwind utilities;` plus any extra custom CSS",
      "- Use only these utilities and features: React 18, Tailwind CSS 3, and Vite 5. Do not import any other package",
      "- The build must succeed with `npm run build` with zero errors and zero warnings that break output",
      '- Keep `index.html` lean — hard cap ~1200 characters: doctype, head with charset + viewport + a `<title>` + one `<meta name="description">`, at most ONE Google Fonts `<link>` (a single family, 2–3 weights), the `<div id="root">`, and the module script. No Open Graph/Twitter tags, no favicon beyond one, no inline `<style>` blocks and no inline JavaScript — all styling belongs in `src/index.css`. This file is requested on its own and must fit in a single reply',
      '- Write URLs literally. Never wrap a URL in Markdown link syntax: `href="https://…"`, never `href="[https://…](https://…)"`',
    ],
    [
      "FILES YOU MUST NOT WRITE",
      "These already exist in the project, provided by its template, and any attempt to write them will be discarded:",
      ...TEMPLATE_FILES.map((file) => `- ${file}`),
      "Do not include them in your output. Do not add a dependency, and do not change the build configuration.",
      brief.forbidden,
    ],
    [
      "CONTENT RULES — ABSOLUTELY CRITICAL",
      ...[...COMMON_CONTENT_RULES, ...brief.rules].map((rule) => `- ${rule}`),
      ...(instructions === "" ? [""] : listedBlock("ADDITIONAL USER REQUIREMENTS", [instructions])),
    ],
    [
      "OUTPUT FORMAT",
      'Return a single JSON object with a "files" array. Every element must have exactly two keys: "path" and "content".',
      ...(required.length > 0
        ? [
            "Return ONLY these files, in this order. Do not add any other file, and do not repeat any file listed as already produced.",
            "",
            ...required.map((path) => `- ${path}`),
            ...(existing.length > 0
              ? ["", `Already produced in earlier steps (import them, do not redefine them): ${existing.join(", ")}`]
              : []),
            "",
          ]
        : ["The project must contain at least:", ...brief.files.map((file) => `- ${withExt(file, ext)}`), ""]),
    ],
    [
      "{",
      '  "files": [',
      '    { "path": "index.html", "content": "..." },',
      '    { "path": "src/index.css", "content": "..." }',
      "  ]",
      "}",
    ],
    [
      "HARD REQUIREMENTS FOR YOUR OUTPUT",
      "- Output raw JSON only. Do not wrap it in Markdown code fences.",
      "- Do not add any commentary before or after the JSON.",
      "- Do not describe, plan, summarize or announce the work. The JSON *is* the deliverable.",
      "- Escape every newline inside file contents as \\n so the JSON stays valid.",
      '- "path" must be a relative path from the project root, using forward slashes.',
      "- Do not include node_modules, a lockfile, or any binary content.",
      "- Keep the whole reply under 6000 characters so it is not cut off.",
    ],
    ["Now output the JSON object for this request. The first characters of your reply must be { and the last must be }."],
  ];
  return blocks.map((lines) => lines.join("\n")).join("\n\n");
}

/** The file groups a generation asks for, one request per group, in this order. */
export function generationFileGroups(typescript: boolean, kind: SiteKind): string[][] {
  const ext = typescript ? "tsx" : "jsx";
  return [
    ["index.html"],
    ["src/index.css"],
    [`src/main.${ext}`, `src/App.${ext}`],
    ...componentsOf(kind).map((component) => [`src/components/${component}.${ext}`]),
  ];
}
