// @vitest-environment node
import { describe, expect, it } from "vitest";
import { importPictures, listPictures } from "./pictures";
import { cleanShop, emptyShopForm, newProductRow, shopProblems, shopRecord, shopSummary, type ShopForm } from "./shopForm";

const png = (name: string) => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], name, { type: "image/png" });

function shopWith(products: { name: string; price?: string; description?: string }[], fields: Partial<ShopForm> = {}): ShopForm {
  return {
    ...emptyShopForm(),
    storeName: "  Maya's Ceramics ",
    whatsapp: "+216 20 123 456",
    ...fields,
    products: products.map((product) => ({ ...newProductRow(), price: "", description: "", ...product })),
  };
}

const echoCore = async (_command: string, args: Record<string, unknown>) => ({ url: `/${String(args.path).slice(7)}` });

describe("product rows", () => {
  it("gives each new row an id of its own", () => {
    const ids = [newProductRow().id, newProductRow().id, emptyShopForm().products[0]?.id];
    expect(new Set(ids).size).toBe(3);
    expect(ids.every((id) => /^product-\d+$/.test(id ?? ""))).toBe(true);
  });

  it("drops a row with a price but no name together with its picture, and numbers the rest by their new places", async () => {
    const form = shopWith([
      { name: "   ", price: "12" },
      { name: " Cup ", price: "€24", description: " Stoneware. " },
      { name: "Bowl", price: "ask me" },
    ]);
    const [unnamed, cup, bowl] = form.products.map((row) => row.id) as [string, string, string];
    const { details, productPictures } = cleanShop(form, { [unnamed]: png("unnamed.png"), [cup]: png("cup.png"), [bowl]: png("bowl.png") });

    expect(details.products).toEqual([{ name: "Cup", price: 24, description: "Stoneware." }, { name: "Bowl" }]);
    expect(productPictures.map((file) => file?.name)).toEqual(["cup.png", "bowl.png"]);

    const paths: string[] = [];
    const imported = await importPictures(async (command, args) => {
      paths.push(String(args.path));
      return echoCore(command, args);
    }, "p", listPictures(undefined, [], { kind: "product", pictures: productPictures }));
    expect(paths).toEqual(["public/uploads/product-1.png", "public/uploads/product-2.png"]);
    expect(shopRecord(details, imported).products).toEqual([
      { name: "Cup", price: 24, description: "Stoneware.", image: "/uploads/product-1.png" },
      { name: "Bowl", image: "/uploads/product-2.png" },
    ]);
  });

  it("keeps a named product without a picture in its place, so the next picture keeps its number", () => {
    const form = shopWith([{ name: "Cup" }, { name: "Bowl" }]);
    const bowl = form.products[1]?.id as string;
    const { productPictures } = cleanShop(form, { [bowl]: png("bowl.png") });
    expect(listPictures(undefined, [], { kind: "product", pictures: productPictures }).map((p) => [p.kind, p.index])).toEqual([["product", 2]]);
  });
});

describe("the shop's record", () => {
  it("holds only what was given, with the WhatsApp digits, handles made into profile addresses and the pictures' URLs", () => {
    const form = shopWith([{ name: "Cup", price: "1.234,56" }], {
      category: " Ceramics ",
      tagline: "",
      about: "  ",
      currency: "TND",
      website: " mayas.example ",
      instagram: "@mayas",
      facebook: "",
    });
    const { details } = cleanShop(form, {});
    const record = shopRecord(details, { logo: "/uploads/logo.png", hero: ["/uploads/hero-1.png", "/uploads/hero-2.jpg"], product: [], work: [] });
    expect(record).toEqual({
      name: "Maya's Ceramics",
      category: "Ceramics",
      currency: "TND",
      whatsapp: "21620123456",
      website: "mayas.example",
      socialLinks: { instagram: "https://www.instagram.com/mayas" },
      products: [{ name: "Cup", price: 1234.56 }],
      kind: "ecommerce",
      logo: "/uploads/logo.png",
      images: ["/uploads/hero-1.png", "/uploads/hero-2.jpg"],
    });
    expect(Object.keys(record)).toEqual(["name", "category", "currency", "whatsapp", "website", "socialLinks", "products", "kind", "logo", "images"]);
  });

  it("has no products, links, logo or images members when there are none", () => {
    const record = shopRecord(cleanShop(shopWith([{ name: "" }]), {}).details, { hero: [], product: [], work: [] });
    expect(record).toEqual({ name: "Maya's Ceramics", whatsapp: "21620123456", kind: "ecommerce" });
  });
});

describe("building a shop", () => {
  it.each([
    { name: "a name and a number with a plus and spaces", fields: {}, problems: [] },
    { name: "a blank name", fields: { storeName: "  " }, problems: ["builders.shop.problems.name"] },
    { name: "only 7 digits", fields: { whatsapp: "+216 20 12" }, problems: ["builders.shop.problems.whatsapp"] },
    { name: "neither", fields: { storeName: "", whatsapp: "" }, problems: ["builders.shop.problems.name", "builders.shop.problems.whatsapp"] },
  ])("$name", ({ fields, problems }) => {
    expect(shopProblems(shopWith([{ name: "" }], fields))).toEqual(problems);
  });

  it("summarises what will be built", () => {
    const summary = shopSummary(shopWith([{ name: "Cup" }, { name: "" }, { name: "Bowl" }]), { gallery: 3, logo: 1, rows: 2 });
    expect(summary).toEqual([
      { label: "builders.summary.shop", value: { text: "Maya's Ceramics" } },
      { label: "builders.summary.products", value: { count: 2 } },
      { label: "builders.summary.pictures", value: { count: 6 } },
      { label: "builders.summary.whatsapp", value: { text: "+216 20 123 456" } },
    ]);
    const empty = shopSummary(emptyShopForm(), { gallery: 0, logo: 0, rows: 0 });
    expect(empty.map((row) => row.value)).toEqual([{ text: "" }, { key: "builders.summary.noneYet" }, { count: 0 }, { key: "builders.summary.noNumberYet" }]);
  });
});
